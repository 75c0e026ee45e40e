# Sourced by bench/peers.sh and bench/pg_peers.sh: the tools and the corpus
# of the comparison with the peers, omega's database of it, and the search
# kinds (bench/README.md).

# peers_tools: installs with apt-get what is missing (the peers, hyperfine,
# time, sqlite3, python3 and the manuals); sets manuals and omega_cgi.
peers_tools() {
  manuals=(python3.11-doc python-django-doc libboost1.81-doc)
  wanted=(swish-e xapian-omega hyperfine time sqlite3 python3 "${manuals[@]}")
  missing=()
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    sudo_cmd=()
    if [[ $(id -u) -ne 0 ]]; then
      command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
      sudo_cmd=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
  omega_cgi=/usr/lib/cgi-bin/omega/omega
  [[ -x $omega_cgi ]] || { echo "omega's CGI is not at $omega_cgi" >&2; exit 1; }
}

# peers_corpus: the corpus in $work/corpus (the manuals, or with $generated
# a site of $corpus_gen of $gen_files files and $gen_mb MB), made again
# only when it changes, read once into the page cache; sets corpus,
# corpus_id, corpus_files and corpus_bytes.
peers_corpus() {
  corpus=$work/corpus
  stamp=$work/corpus.summary  # beside the corpus, never inside: it would be indexed
  if [[ -n $generated ]]; then
    corpus_id="corpus_gen --seed 1 --files $gen_files --mb $gen_mb $(sha1sum <"$top/bench/corpus_gen.cpp" | cut -c1-12)"
  else
    corpus_id=$(dpkg-query -W -f='${Package} ${Version}\n' "${manuals[@]}")
  fi
  if [[ -n $generated ]] && { [[ ! -f $stamp ]] || [[ $(sed -n '2,$p' "$stamp") != "$corpus_id" ]]; }; then
    echo "== generating $gen_files files, $gen_mb MB into $corpus"
    rm -rf "$corpus" "$stamp"
    "$corpus_gen" --out "$corpus" --seed 1 --files "$gen_files" --mb "$gen_mb" >/dev/null
    printf 'files=%s bytes=%s\n%s\n' "$(find "$corpus" -type f | wc -l)" \
      "$(find "$corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')" \
      "$corpus_id" >"$stamp"
  fi
  if [[ ! -f $stamp ]] || [[ $(sed -n '2,$p' "$stamp") != "$corpus_id" ]]; then
    echo "== copying the manuals' .html, .htm and .txt files into $corpus"
    rm -rf "$corpus" "$stamp"
    mkdir -p "$corpus"
    dpkg -L "${manuals[@]}" | grep -E '^/usr/share/doc/.+\.(html|htm|txt)(\.gz)?$' | sort -u |
      while IFS= read -r file; do
        [[ -f $file ]] && printf '%s\n' "${file#/usr/share/doc/}"
      done >"$work/corpus.list"
    tar -C /usr/share/doc --dereference -cf - -T "$work/corpus.list" | tar -C "$corpus" -xf -
    find "$corpus" -name '*.gz' -type f -exec gzip -d {} +
    printf 'files=%s bytes=%s\n%s\n' "$(find "$corpus" -type f | wc -l)" \
      "$(find "$corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')" \
      "$corpus_id" >"$stamp"
  fi
  corpus_files=$(sed -n 's/^files=\([0-9]*\).*/\1/p' "$stamp")
  corpus_bytes=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' "$stamp")
  echo "   corpus: $corpus_files files, $(awk -v b="$corpus_bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }')"
  # Every measurement reads a warm page cache.
  find "$corpus" -type f -print0 | xargs -0 cat >/dev/null
}

# peers_omega: omega's database of $corpus (kept while both stay the same)
# and its configuration; sets omega_conf, omindex_s and omega_bytes. Needs
# measure (bench/quorvel_run.sh), mb and bytes_of.
peers_omega() {
  omega=$work/omega omega_conf=$work/omega/omega.conf
  omega_id="$(omindex --version) $corpus_id"
  if [[ ! -f $omega.summary ]] || [[ $(sed -n '2,$p' "$omega.summary") != "$omega_id" ]]; then
    echo "== omindex over the same folder"
    rm -rf "$omega" "$omega.summary"
    mkdir -p "$omega/data" "$omega/log" "$omega/cdb"
    measure omindex --db "$omega/data/docs" --url / "$corpus" >"$omega/omindex.out" 2>&1
    printf 'seconds=%s\n%s\n' "$wall" "$omega_id" >"$omega.summary"
  fi
  omindex_s=$(sed -n 's/^seconds=//p' "$omega.summary")
  omega_bytes=$(bytes_of "$omega/data/docs")
  # The standard templates, and one that lets a term end in * (omega has no
  # search inside words; a wildcard at the end is its nearest).
  rm -rf "$omega/templates"
  cp -r /var/lib/xapian-omega/templates "$omega/templates"
  { printf '%s' '$set{flag_wildcard,true}'; cat "$omega/templates/query"; } >"$omega/templates/wildcard"
  cat >"$omega_conf" <<EOF
database_dir $omega/data
template_dir $omega/templates
log_dir $omega/log
cdb_dir $omega/cdb
EOF
  echo "   omindex: $omindex_s s, $(mb "$omega_bytes") MB"
}

# peers_searches INDEX DOCUMENTS: sets searches, the kinds of search; on a
# generated site with words of the SQLite index INDEX, which holds
# DOCUMENTS documents.
peers_searches() {
  # kind|Quorvel's search text|omega's query|omega's template
  searches=(
    "common word|function|function|query"
    "common word table|table|table|query"
    "ten words|table function class module return value string object list file|table function class module return value string object list file|query"
    "rare word|sunau|sunau|query"
    "two must-words|+socket +timeout|+socket +timeout|query"
    "substring inside words|iterat|iterat*|wildcard"
    "one-letter word|e|e|query"
  )
  if [[ -n $generated ]]; then
    # The same kinds with words of the generated site, taken from this tree's
    # index: the most used word, one in about half the documents (as table is in
    # the manuals), ten often used ones, one in 25 to 35 documents, two in an
    # eighth to a quarter of them as must-words, the first four letters of a
    # common long word (omega: a trailing wildcard) and one letter.
    # The words of the pages' markup and links are left out: omega indexes the
    # text of a page, not its tags.
    local index=$1 docs=$2
    markup="'html','head','title','meta','name','keywords','content','body','bgcolor','ffffff','htm','http','href','example'"
    # Read only: the shell closing the file last would otherwise remove its
    # log, and this tree's searches would then read the file alone while the
    # baseline's read theirs with the log.
    word() { sqlite3 -readonly "$index" "SELECT woord FROM words WHERE $1 AND lower(woord) NOT IN ($markup) AND lower(woord) NOT LIKE 'host%' ORDER BY ${3:-uses DESC}, woord LIMIT ${4:-1} OFFSET ${2:-0};" | tr 'A-Z\n' 'a-z ' | sed 's/ $//'; }
    common=$(word "length(woord) >= 3") half=$(word "length(woord) >= 3" 0 "abs(uses - $docs / 2)")
    ten=$(word "length(woord) >= 3" 0 "uses DESC" 10) rare=$(word "uses BETWEEN 25 AND 35")
    must1=$(word "uses BETWEEN $((docs / 8)) AND $((docs / 4))")
    must2=$(word "uses BETWEEN $((docs / 8)) AND $((docs / 4))" 1)
    part=$(word "length(woord) >= 6" 4) part=${part:0:4}
    searches=(
      "common word|$common|$common|query"
      "common word table|$half|$half|query"
      "ten words|$ten|$ten|query"
      "rare word|$rare|$rare|query"
      "two must-words|+$must1 +$must2|+$must1 +$must2|query"
      "substring inside words|$part|$part*|wildcard"
      "one-letter word|e|e|query"
    )
  fi
}

# profile VARIANT KIND TEXT: a Windows CGI profile of a POST of the search
# form; the page goes to $work/cgi/VARIANT-KIND.htm.
profile() {
  local file=$work/cgi/$1-${2// /-}
  printf '%s\r\n' "[CGI]" "Request Method=POST" "Logical Path=/SEARCH" \
    "Executable Path=/cgi-bin/CGIQuorvel" "Request Protocol=HTTP/1.0" \
    "Server Software=peers-bench" "Content Type=application/x-www-form-urlencoded" \
    "[System]" "Output File=$file.htm" "GMT Offset=0" \
    "[Form Literal]" "dZoeken=$3" >"$file.ini"
  echo "$file.ini"
}
