#!/usr/bin/env bash
# Quorvel side by side with two peers on Debian's own manuals, in one run:
# the full build against swish-e, the index file against swish-e's and
# xapian-omega's, a run with nothing changed against a walk of the folder, and
# whole-process web searches (CGIQuorvel on a Windows CGI profile) against
# omega's CGI (bench/README.md).
#
# Usage: bench/peers.sh [--baseline REV] [--generated FILES:MB] [--repeat N]
#                       [--runs N] [--timeout S] [--jobs N] [--perf]
#   --baseline REV  also build Quorvel at git revision REV (its source taken
#                   with git archive) and measure it the same way: a "before"
#                   column, and the index file against that older layout
#   --generated FILES:MB  instead of the manuals, a site of corpus_gen (seed 1)
#                   of that size, whose vocabulary grows with it; the searches
#                   take its own words (work/peers-nFILES-MBmb)
#   --repeat N      full builds, reruns and walks of each; the median counts (3)
#   --runs N        most hyperfine runs of each search (30; at least 10, after
#                   3 unmeasured ones)
#   --timeout S     seconds one Quorvel run may take before it is stopped (600)
#   --jobs N        parallel compile jobs (default: all processors)
#   --perf          afterwards, where this tree misses an aim, where the time
#                   goes: perf record of a full build and of each such search
#
# Installs with apt-get what is missing: swish-e, xapian-omega, hyperfine,
# time, sqlite3, python3 and the manuals python3.11-doc, python-django-doc and
# libboost1.81-doc, whose .html, .htm and .txt files below /usr/share/doc
# (.gz ones uncompressed) are the corpus. Builds Quorvel and CGIQuorvel in
# Release into build-peers; everything else goes below work/peers (ignored by
# git). Sends nothing over a network.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

baseline="" generated="" repeat=3 runs=30 timeout_s=600 jobs=$(nproc) perf=0
usage() { sed -n '2,29p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while (($#)); do
  case $1 in
    --baseline) baseline=${2:?}; shift ;;
    --generated) generated=${2:?}; shift ;;
    --repeat) repeat=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --timeout) timeout_s=${2:?}; shift ;;
    --jobs) jobs=${2:?}; shift ;;
    --perf) perf=1 ;;
    *) usage ;;
  esac
  shift
done

# --- tools and manuals ------------------------------------------------------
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
((perf)) && ! command -v perf >/dev/null && { echo "perf is missing (Debian linux-perf)" >&2; exit 1; }
omega_cgi=/usr/lib/cgi-bin/omega/omega
[[ -x $omega_cgi ]] || { echo "omega's CGI is not at $omega_cgi" >&2; exit 1; }

# The builds and the baseline's source are shared by every corpus; each corpus
# has a folder of its own.
shared=$top/work/peers work=$shared
if [[ -n $generated ]]; then
  [[ $generated =~ ^[0-9]+:[0-9]+$ ]] || usage
  gen_files=${generated%%:*} gen_mb=${generated##*:}
  work=$top/work/peers-n$gen_files-${gen_mb}mb
fi
mkdir -p "$shared" "$work"
# One at a time on a corpus: two would share the folders and slow each other down.
exec 9>"$work/.lock"
if ! flock -n 9; then
  echo "== another bench/peers.sh is running on $work; waiting for it to end"
  flock 9
fi
# Calls on other corpora share the builds: one builds at a time.
exec 8>"$shared/.build-lock"
flock 8

# build_quorvel SOURCE BUILD: Quorvel and CGIQuorvel in Release.
build_quorvel() {
  echo "== building $1 (Release) into $2"
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
  cmake --build "$2" --parallel "$jobs" --target Quorvel CGIQuorvel >"$2/peers-build.log" 2>&1 ||
    { tail -20 "$2/peers-build.log"; echo "building $1 failed (log: $2/peers-build.log)" >&2; exit 1; }
}
build_quorvel "$top" "$top/build-peers"
[[ -z $generated ]] ||
  cmake --build "$top/build-peers" --parallel "$jobs" --target corpus_gen >>"$top/build-peers/peers-build.log" 2>&1
variants=(now)
declare -A bin_of=([now]=$top/build-peers/bin) label_of=([now]="this tree")
if [[ -n $baseline ]]; then
  rev=$(git -C "$top" rev-parse --verify "$baseline^{commit}")
  source_dir=$shared/baseline-src
  if [[ ! -f $source_dir/.revision ]] || [[ $(cat "$source_dir/.revision") != "$rev" ]]; then
    # A build of another revision's tree is not reused: it would keep objects
    # of files that this one lacks.
    rm -rf "$source_dir" "$shared/baseline-build"
    mkdir -p "$source_dir"
    git -C "$top" archive "$rev" | tar -x -C "$source_dir"
    echo "$rev" >"$source_dir/.revision"
  fi
  build_quorvel "$source_dir" "$shared/baseline-build"
  variants+=(before)
  bin_of[before]=$shared/baseline-build/bin label_of[before]="${rev:0:10}"
fi
flock -u 8

# --- corpus -----------------------------------------------------------------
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
  "$top/build-peers/bin/corpus_gen" --out "$corpus" --seed 1 --files "$gen_files" --mb "$gen_mb" >/dev/null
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

# --- measuring --------------------------------------------------------------
# measure, median, maximum, write_registry, quorvel_run.
source "$top/bench/quorvel_run.sh"
own=http://own.example/ ext=htm,html,txt
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
bytes_of() { find "$@" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# use_variant NAME: the Quorvel runs below are those of variant NAME.
use_variant() {
  quorvel=${bin_of[$1]}/Quorvel log=${bin_of[$1]}/Quorvel.LOG cgi=${bin_of[$1]}/CGIQuorvel
  registry=$work/$1/registry database=$work/$1/db
  mkdir -p "$work/$1"
}

echo "== walk: find -printf %s (stats every file), x$repeat"
walls=()
for ((i = 0; i < repeat; ++i)); do
  measure find "$corpus" -type f -printf '%s\n' >/dev/null
  walls+=("$wall")
done
walk_s=$(median "${walls[@]}")
echo "   $walk_s s"

echo "== swish-e, IndexContents HTML* .html .htm and TXT* .txt, x$repeat"
mkdir -p "$work/swish"
cat >"$work/swish/swish.conf" <<EOF
IndexDir $corpus
IndexFile $work/swish/index.swish-e
IndexOnly .html .htm .txt
IndexContents HTML* .html .htm
IndexContents TXT* .txt
EOF
walls=()
for ((i = 0; i < repeat; ++i)); do
  rm -f "$work"/swish/index.swish-e*
  measure swish-e -c "$work/swish/swish.conf" >"$work/swish/index.out" 2>&1
  walls+=("$wall")
done
swish_s=$(median "${walls[@]}")
swish_bytes=$(bytes_of "$work"/swish/index.swish-e*)
echo "   $swish_s s, $(mb "$swish_bytes") MB; $(grep -iE 'unique words|files indexed' "$work/swish/index.out" | tr -s ' \n' ' ')"

# omindex takes long and is no aim's measure: its database is kept while the
# corpus and omega stay the same.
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

declare -A full_s full_rss file_bytes pairs documents rerun_s
for v in "${variants[@]}"; do
  use_variant "$v"
  : >"$work/quorvel.out"
  echo "== Quorvel ($v: ${label_of[$v]}) on an empty folder: start-up, pauses and shutdown"
  rm -rf "$database" "$work/empty"
  mkdir -p "$database" "$work/empty"
  if ! quorvel_run -1 "$work/empty"; then
    echo "   Quorvel wrote no timing line to $log (its output: $work/quorvel.out)" >&2
    exit 1
  fi
  empty_wall=$wall
  echo "== Quorvel ($v) full build, table=-1, into a new database, x$repeat"
  owns=() rsss=()
  for ((i = 0; i < repeat; ++i)); do
    rm -rf "$database"
    mkdir -p "$database"
    quorvel_run -1 "$corpus" || echo "   no timing line: the run did not finish (see $work/quorvel.out)"
    # The run's own time when the poller could tell it, else the wall clock
    # less the empty-folder run.
    owns+=("${run_s:-$(awk -v a="$wall" -v b="$empty_wall" 'BEGIN { printf "%.3f", a - b }')}")
    rsss+=("$rss_mb")
  done
  full_s[$v]=$(median "${owns[@]}") full_rss[$v]=$(maximum "${rsss[@]}")
  file_bytes[$v]=$(bytes_of "$database" -name 'Quorvel.mdb*')
  pairs[$v]=$(sqlite3 "$database/Quorvel.mdb" 'SELECT count(*) FROM "index";' 2>/dev/null || echo "?")
  documents[$v]=$(sqlite3 "$database/Quorvel.mdb" 'SELECT count(*) FROM inhoud;' 2>/dev/null || echo "?")
  echo "   ${full_s[$v]} s (runs: ${owns[*]}), peak ${full_rss[$v]} MB; file $(mb "${file_bytes[$v]}") MB," \
       "${pairs[$v]} pairs, ${documents[$v]} documents"
  echo "== Quorvel ($v) with nothing changed, table=0, x$repeat"
  owns=()
  for ((i = 0; i < repeat; ++i)); do
    quorvel_run 0 "$corpus" || echo "   no timing line: the run did not finish"
    owns+=("${run_s:-$(awk -v a="$wall" -v b="$empty_wall" 'BEGIN { printf "%.3f", a - b }')}")
  done
  rerun_s[$v]=$(median "${owns[@]}")
  echo "   ${rerun_s[$v]} s (runs: ${owns[*]})"
done

# --- searches ---------------------------------------------------------------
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
  index=$work/now/db/Quorvel.mdb
  docs=${documents[now]}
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

rm -rf "$work/cgi"
mkdir -p "$work/cgi"
declare -A quorvel_ms omega_ms listed omega_matches
for entry in "${searches[@]}"; do
  IFS='|' read -r kind text query template <<<"$entry"
  query_string="DB=docs&P=$(urlencode "$query")&FMT=$template"
  omega_page=$work/cgi/omega-${kind// /-}.htm
  OMEGA_CONFIG_FILE=$omega_conf REQUEST_METHOD=GET QUERY_STRING=$query_string "$omega_cgi" >"$omega_page"
  omega_matches[$kind]=$(sed -n 's/.* of \(about\|exactly\) \([0-9,]*\) matches.*/\2/p; s/.*All \([0-9,]*\) matches.*/\1/p' "$omega_page" | head -1)
  [[ -n ${omega_matches[$kind]} ]] || omega_matches[$kind]=0
  for v in "${variants[@]}"; do
    use_variant "$v"
    ini=$(profile "$v" "$kind" "$text")
    QUORVEL_REGISTRY=$registry "$cgi" "$ini"
    page=${ini%.ini}.htm
    if ! grep -q '</BODY></HTML>' "$page"; then
      echo "CGIQuorvel ($v) gave no complete page for $kind '$text': $page" >&2
      exit 1
    fi
    listed[$v,$kind]=$(grep -c '<tr><td align=center><A HREF=' "$page" || true)
    echo "== $kind: Quorvel ($v) '$text' lists ${listed[$v,$kind]}, omega '$query' finds ${omega_matches[$kind]}"
    json=${ini%.ini}.json
    # Every run of CGIQuorvel writes a page of its own, as a web server names
    # a new output file for every request: emptying the page of the run
    # before, whose close began writing it to the disk, would wait for that
    # writing. (omega writes to hyperfine's pipe.)
    QUORVEL_REGISTRY=$registry OMEGA_CONFIG_FILE=$omega_conf REQUEST_METHOD=GET \
    QUERY_STRING=$query_string hyperfine -N --warmup 3 --min-runs 10 --max-runs "$runs" \
      --prepare "rm -f '$page'" --prepare true \
      --export-json "$json" -n "CGIQuorvel ($v)" "$cgi $ini" -n "omega" "$omega_cgi" \
      >"${ini%.ini}.hyperfine" 2>&1 || { cat "${ini%.ini}.hyperfine"; exit 1; }
    quorvel_ms[$v,$kind]=$(median_ms "$json" 0)
    omega_ms[$v,$kind]=$(median_ms "$json" 1)
    echo "   median ${quorvel_ms[$v,$kind]} ms against omega's ${omega_ms[$v,$kind]} ms"
  done
done

# --- report -----------------------------------------------------------------
# ratio A B: A / B to two places ("n/a" when B is not above 0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
# verdict RATIO AIM: whether RATIO meets "<= AIM".
verdict() { awk -v r="$1" -v aim="$2" 'BEGIN { if (r == "n/a") print "-"; else print (r <= aim ? "met" : "MISSED") }'; }
row() { printf '%-36s %10s  %-18s %7s  %-7s %s\n' "$@"; }
# aim_row WORK VALUE PEER PEER_VALUE AIM: a row with its ratio against the aim.
aim_row() {
  local r
  r=$(ratio "$2" "$4")
  row "$1" "$2" "$3 $4" "$r" "${5:+<= $5}" "$([[ -n $5 ]] && verdict "$r" "$5")"
}

echo
echo "corpus: $corpus_files files, $(mb "$corpus_bytes") MB from $(tr '\n' ',' <<<"$corpus_id" | sed 's/,$//; s/,/, /g')"
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg); warm page cache; $(date -u '+%F %H:%M UTC')"
for v in "${variants[@]}"; do
  echo "Quorvel $v (${label_of[$v]}): ${pairs[$v]} pairs, ${documents[$v]} documents, peak ${full_rss[$v]} MB in a full build"
done
echo "omindex: $omindex_s s for its database (not timed against an aim)"
for v in "${variants[@]}"; do
  echo
  echo "== Quorvel $v (${label_of[$v]})"
  row "work" "Quorvel" "peer" "ratio" "aim" "verdict"
  aim_row "full build (no pauses), s" "${full_s[$v]}" swish-e "$swish_s" 0.5
  aim_row "index file, MB" "$(mb "${file_bytes[$v]}")" swish-e "$(mb "$swish_bytes")" ""
  aim_row "index file, MB" "$(mb "${file_bytes[$v]}")" omega "$(mb "$omega_bytes")" ""
  # The aim holds against the table layout of old (--baseline 55e8da8); against
  # any later revision the ratio only says what changed since.
  if [[ $v == now && -n ${file_bytes[before]:-} ]]; then
    aim_row "index file against before" "$(mb "${file_bytes[now]}")" before \
      "$(mb "${file_bytes[before]}")" 0.2
  fi
  aim_row "rerun, nothing changed, s" "${rerun_s[$v]}" walk "$walk_s" 2
  for entry in "${searches[@]}"; do
    IFS='|' read -r kind _ <<<"$entry"
    aim_row "search, $kind, ms" "${quorvel_ms[$v,$kind]}" omega "${omega_ms[$v,$kind]}" 1.0
  done
done
if [[ -n $baseline ]]; then
  echo
  echo "== now against before (${label_of[before]}), in the same run"
  row "work" "now" "before" "ratio" "" ""
  aim_row "full build, s" "${full_s[now]}" "" "${full_s[before]}" ""
  aim_row "index file, MB" "$(mb "${file_bytes[now]}")" "" "$(mb "${file_bytes[before]}")" ""
  aim_row "rerun, s" "${rerun_s[now]}" "" "${rerun_s[before]}" ""
  for entry in "${searches[@]}"; do
    IFS='|' read -r kind _ <<<"$entry"
    aim_row "search, $kind, ms" "${quorvel_ms[now,$kind]}" "" "${quorvel_ms[before,$kind]}" ""
  done
fi
echo
echo "full build: the run's own time, from Go to its log line less the prescribed 0.5 s pause; swish-e's"
echo "whole process. rerun: the same for a run that finds every size unchanged; walk: find -printf %s."
echo "searches: hyperfine medians of the whole process, CGIQuorvel on a profile (page to a file) and"
echo "omega's CGI (10 hits a page, its standard template; the substring as a trailing wildcard)."
echo "pages and hyperfine's own output: $work/cgi/"

# --- where the time goes ----------------------------------------------------
if ((perf)); then
  # perf_top NAME CMD...: perf record of CMD; the functions by own share of
  # the samples go to $work/perf/NAME.txt and are printed.
  perf_top() {
    local name=$1 data=$work/perf/$1.data
    shift
    perf record -e cpu-clock -F 2000 -g -o "$data" -- "$@" >"$work/perf/$name.log" 2>&1 || true
    perf report -i "$data" --stdio --no-children -g none --sort dso,symbol 2>/dev/null |
      grep -E '^ +[0-9]' | cut -c1-150 | sed 's/ *$//' | head -15 >"$work/perf/$name.txt" || true
    echo "== where the time goes: $name (perf report -i $data)"
    cat "$work/perf/$name.txt"
  }
  rm -rf "$work/perf"
  mkdir -p "$work/perf"
  use_variant now
  if [[ $(verdict "$(ratio "${full_s[now]}" "$swish_s")" 0.5) != met ]]; then
    rm -rf "$database" && mkdir -p "$database"
    write_registry -1 "$corpus"
    QUORVEL_REGISTRY=$registry QT_QPA_PLATFORM=offscreen perf_top full-build "$quorvel"
  fi
  for entry in "${searches[@]}"; do
    IFS='|' read -r kind text _ <<<"$entry"
    [[ $(verdict "$(ratio "${quorvel_ms[now,$kind]}" "${omega_ms[now,$kind]}")" 1.0) != met ]] || continue
    ini=$work/cgi/now-${kind// /-}.ini
    # Enough runs for some thousands of samples.
    count=$(awk -v ms="${quorvel_ms[now,$kind]}" 'BEGIN { n = int(2000 / ms); print (n < 3 ? 3 : (n > 200 ? 200 : n)) }')
    QUORVEL_REGISTRY=$registry perf_top "search-${kind// /-}" \
      bash -c 'for ((i = 0; i < $1; ++i)); do "$2" "$3"; done' _ "$count" "$cgi" "$ini"
  done
fi
