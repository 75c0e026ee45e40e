#!/usr/bin/env bash
# The searches of bench/peers.sh with result pages (`pagesize`) against
# omega's CGI, on a generated site of millions of pairs (the site and index
# of bench/web_load.sh), side by side: median time of the whole process and
# peak memory, with the load average (bench/README.md).
#
# Usage: bench/pages_peers.sh [--files N] [--mb N] [--pagesize N] [--runs N]
#   --files/--mb  size of the site (default 12000 files, 120 MB: 5.5 million pairs)
#   --pagesize    the option's value for Quorvel (10; omega shows 10 a page)
#   --runs        most hyperfine runs of each search (20, after 2 unmeasured)
#   --prepare     make the site, the index and omega's database, and stop
#
# Builds in Release into build-load-bench; writes below work/pages_peers
# (ignored by git); the site, its pairs and the index are kept for the next
# call with the same size, and so is omega's database of the same site.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/quorvel_run.sh"  # urlencode, median_ms
files=12000 mb=120 pagesize=10 runs=20 prepare=0
while (($#)); do
  case $1 in
    --files) files=${2:?}; shift ;;
    --mb) mb=${2:?}; shift ;;
    --pagesize) pagesize=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --prepare) prepare=1 ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
  shift
done
omega_cgi=/usr/lib/cgi-bin/omega/omega
for tool in hyperfine omindex sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install xapian-omega hyperfine sqlite3 time)" >&2; exit 1; }
done

build=$top/build-load-bench work=$top/work/pages_peers
mkdir -p "$work"
echo "== building (Release) into $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target corpus_gen cut_floor web_load_index CGIQuorvel >/dev/null
bin=$build/bin

site=$work/site-n$files-${mb}mb index_dir=$work/db-n$files-${mb}mb
index=$index_dir/Quorvel.mdb
if [[ ! -f $site.done ]]; then
  echo "== generating $files files, $mb MB into $site"
  rm -rf "$site" "$index_dir" "$site.pairs"
  "$bin/corpus_gen" --out "$site" --seed 1 --files "$files" --mb "$mb" >/dev/null
  touch "$site.done"
fi
if [[ ! -f $index ]]; then
  echo "== cutting and loading the pairs into $index"
  mkdir -p "$index_dir"
  "$bin/cut_floor" --ext htm,html,txt --http http://own.example/ --pairs "$site.pairs" "$site"
  "$bin/web_load_index" "$site.pairs" "$index" "$site"
  rm -f "$site.pairs"
fi
pairs=$(sqlite3 "$index" 'SELECT count(*) FROM "index";')
documents=$(sqlite3 "$index" 'SELECT count(*) FROM inhoud;')
omega=$work/omega-n$files-${mb}mb
if [[ ! -f $omega.done ]]; then
  echo "== omindex over $site"
  rm -rf "$omega" && mkdir -p "$omega/data" "$omega/log" "$omega/cdb"
  omindex --db "$omega/data/docs" --url / "$site" >"$omega/omindex.out" 2>&1
  touch "$omega.done"
fi
((prepare)) && { echo "prepared: $pairs pairs, $documents documents"; exit 0; }
rm -rf "$omega/templates"
cp -r /var/lib/xapian-omega/templates "$omega/templates"
{ printf '%s' '$set{flag_wildcard,true}'; cat "$omega/templates/query"; } >"$omega/templates/wildcard"
printf '%s\n' "database_dir $omega/data" "template_dir $omega/templates" \
  "log_dir $omega/log" "cdb_dir $omega/cdb" >"$omega/omega.conf"

# The options with result pages on, and (registry-off) with today's page.
registry=$work/registry registry_off=$work/registry-off
for store in "$registry:$pagesize" "$registry_off:"; do
  mkdir -p "${store%%:*}"
  printf '%s\r\n' REGEDIT4 "" '[HKEY_CURRENT_USER\Software\TORVAK\Quorvel\options]' \
    "\"database\"=\"$index_dir/\"" "\"text\"=\"$site/\"" '"http"="http://own.example/"' \
    "\"pagesize\"=\"${store#*:}\"" >"${store%%:*}/HKEY_CURRENT_USER.reg"
done

# The kinds of bench/peers.sh, with words of the generated site in place of
# the manuals' words: the most used word, one in a few documents, two in
# about a sixth of them, the start of a common word (omega: a trailing
# wildcard) and one letter.
word() { sqlite3 "$index" "SELECT woord FROM words WHERE $1 ORDER BY uses DESC, woord LIMIT 1 OFFSET ${2:-0};"; }
common=$(word "1") rare=$(word "uses BETWEEN 3 AND 5")
must1=$(word "uses BETWEEN $((documents / 8)) AND $((documents / 4))")
must2=$(word "uses BETWEEN $((documents / 8)) AND $((documents / 4))" 1)
part=$(word "length(woord) >= 6" 4) part=${part:0:4}
# kind|Quorvel's search text|omega's query|omega's template
searches=(
  "common word|$common|$common|query"
  "rare word|$rare|$rare|query"
  "two must-words|+$must1 +$must2|+$must1 +$must2|query"
  "substring inside words|$part|$part*|wildcard"
  "one-letter word|e|e|query"
)
peak_mb() { /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true; awk '{ printf "%.1f", $1 / 1024 }' "$work/rss"; }
rm -rf "$work/cgi" && mkdir -p "$work/cgi"
rows=()
for entry in "${searches[@]}"; do
  IFS='|' read -r kind text query template <<<"$entry"
  name=${kind// /-}
  ini=$work/cgi/$name.ini page=$work/cgi/$name.htm
  printf '%s\r\n' "[CGI]" "Request Method=POST" "Logical Path=/SEARCH" \
    "Executable Path=/cgi-bin/CGIQuorvel" "Request Protocol=HTTP/1.0" \
    "Server Software=pages-bench" "Content Type=application/x-www-form-urlencoded" \
    "[System]" "Output File=$page" "GMT Offset=0" \
    "[Form Literal]" "dZoeken=$text" >"$ini"
  query_string="DB=docs&P=$(urlencode "$query")&FMT=$template"
  export QUORVEL_REGISTRY=$registry OMEGA_CONFIG_FILE=$omega/omega.conf REQUEST_METHOD=GET QUERY_STRING=$query_string
  "$bin/CGIQuorvel" "$ini"
  hits=$(sed -n 's/.*Documents [0-9,]* to [0-9,]* of \([0-9,]*\)<.*/\1/p' "$page" | head -1)
  omega_hits=$("$omega_cgi" | sed -n 's/.* of \(about\|exactly\) \([0-9,]*\) matches.*/\2/p; s/.*All \([0-9,]*\) matches.*/\1/p' | head -1)
  hyperfine -N --warmup 2 --min-runs 5 --max-runs "$runs" --prepare "rm -f '$page'" --prepare true \
    --export-json "$work/cgi/$name.json" -n CGIQuorvel "$bin/CGIQuorvel $ini" -n omega "$omega_cgi" \
    >"$work/cgi/$name.hyperfine" 2>&1 || { cat "$work/cgi/$name.hyperfine"; exit 1; }
  QUORVEL_REGISTRY=$registry_off hyperfine -N --warmup 2 --min-runs 5 --max-runs "$runs" \
    --prepare "rm -f '$page'" --export-json "$work/cgi/$name-off.json" -n "CGIQuorvel off" \
    "$bin/CGIQuorvel $ini" >"$work/cgi/$name-off.hyperfine" 2>&1 || { cat "$work/cgi/$name-off.hyperfine"; exit 1; }
  q_ms=$(median_ms "$work/cgi/$name.json" 0) o_ms=$(median_ms "$work/cgi/$name.json" 1)
  off_ms=$(median_ms "$work/cgi/$name-off.json" 0)
  off_mb=$(QUORVEL_REGISTRY=$registry_off peak_mb "$bin/CGIQuorvel" "$ini")
  q_mb=$(peak_mb "$bin/CGIQuorvel" "$ini") o_mb=$(peak_mb "$omega_cgi")
  rows+=("$(printf '%-24s %8s %8s %6s   %7s %7s %6s   %9s %9s   %8s %7s' "$kind" "$q_ms" "$o_ms" \
    "$(awk -v a="$q_ms" -v b="$o_ms" 'BEGIN { printf "%.2f", a / b }')" "$q_mb" "$o_mb" \
    "$(awk -v a="$q_mb" -v b="$o_mb" 'BEGIN { printf "%.2f", a / b }')" "${hits:-0}" "${omega_hits:-0}" \
    "$off_ms" "$off_mb")")
done
echo
echo "index: $pairs pairs, $documents documents; pagesize=$pagesize; load average $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%F %H:%M UTC')"
printf '%s\n' "${searches[@]}" | sed 's/^/  /'
printf '%-24s %8s %8s %6s   %7s %7s %6s   %9s %9s   %8s %7s\n' kind "Q ms" "omega ms" ratio "Q MB" \
  "omega MB" ratio "Q hits" "omega hits" "off ms" "off MB"
printf '%s\n' "${rows[@]}"
echo "Q: CGIQuorvel with pagesize=$pagesize; off: the same search with the option off (one page of"
echo "every hit, as before). ms: hyperfine medians of the whole process; MB: peak resident set."
echo "pages and hyperfine's output: $work/cgi/"
