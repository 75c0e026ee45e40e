#!/usr/bin/env bash
# Whole-result web searches at growing index sizes: per search kind the rows
# listed, the page's bytes, the peak resident memory (/usr/bin/time -v), the
# file's pages read (pread64 calls, with strace), and the processor time
# (perf stat, or the wall clock without perf) of
# CGIQuorvel, and from two sizes the time and memory each listed row adds
# (bench/README.md).
#
# Usage: bench/search_scale.sh [--against CGIQUORVEL] [--sizes "FILES:MB ..."]
#                              [--runs N]
#   --against  another build's CGIQuorvel, measured beside this one
#   --sizes    corpora to index (default "12000:120 48000:480": about 5.5
#              and 22 million pairs)
#   --runs     runs of each search for its time (default 20)
#
# Builds corpus_gen, cut_floor, web_load_index and CGIQuorvel in Release into
# build-load-bench; the corpora and their indexes go below work/search_scale
# (ignored by git) and are kept for the next call with the same size.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

against="" sizes="12000:120 48000:480" runs=20
usage() { sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while (($#)); do
  case $1 in
    --against) against=${2:?}; shift ;;
    --sizes) sizes=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    *) usage ;;
  esac
  shift
done

build=$top/build-load-bench
work=$top/work/search_scale
mkdir -p "$work"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target corpus_gen cut_floor web_load_index CGIQuorvel >/dev/null
bin=$build/bin
programs=("$bin/CGIQuorvel")
[[ -n $against ]] && programs+=("$against")

# kind|search text; the words are corpus_gen's most used ones.
searches=(
  "common word|shadymtrart"
  "one-letter word|e"
  "ten words|meta name keywords head title content ffffff bgcolor htm uxloon"
  "two must-words|+shadymtrart +haem"
  "substring|adym"
  "no hit|zzzzqqq"
)

# cpu_ms INI: the median processor time of a run, in ms.
cpu_ms() {
  if command -v perf >/dev/null; then
    perf stat -r "$runs" -x, -e task-clock "$@" 2>&1 >/dev/null | awk -F, '/task-clock/ { printf "%.2f", $1 }'
  else
    local t0 t1
    t0=$(date +%s%N)
    for ((i = 0; i < runs; ++i)); do "$@"; done
    t1=$(date +%s%N)
    awk -v a="$t0" -v b="$t1" -v n="$runs" 'BEGIN { printf "%.2f", (b - a) / 1e6 / n }'
  fi
}

# reads INI: the pread64 calls of a run ("-" without strace).
reads() {
  command -v strace >/dev/null || { echo -; return; }
  strace -f -c -e trace=pread64 -o "$work/strace.txt" "$@" >/dev/null 2>&1
  awk '$NF == "pread64" { n = $4 } END { print n + 0 }' "$work/strace.txt"
}

declare -A rows bytes rss ms
for size in $sizes; do
  files=${size%%:*} mb=${size##*:}
  site=$work/n$files-${mb}mb
  if [[ ! -f $site/Quorvel.mdb.done ]]; then
    echo "== making an index of $files files, $mb MB in $site"
    rm -rf "$site" && mkdir -p "$site"
    "$bin/corpus_gen" --out "$site/base" --seed 1 --files "$files" --mb "$mb" >/dev/null
    "$bin/cut_floor" --ext htm,html,txt --http http://own.example/ --pairs "$site/pairs" "$site/base" >/dev/null
    "$bin/web_load_index" "$site/pairs" "$site/Quorvel.mdb" "$site/base" >"$site/load.txt"
    rm -f "$site/pairs"
    touch "$site/Quorvel.mdb.done"
  fi
  mkdir -p "$site/reg" "$site/out"
  printf '%s\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\Software\TORVAK\Quorvel\options]' \
    "\"database\"=\"$site/\"" "\"text\"=\"$site/base/\"" '"http"="http://own.example/"' \
    >"$site/reg/HKEY_CURRENT_USER.reg"
  cat "$site/Quorvel.mdb" >/dev/null
  echo "== $(cat "$site/load.txt")"
  for entry in "${searches[@]}"; do
    IFS='|' read -r kind text <<<"$entry"
    for p in "${!programs[@]}"; do
      ini=$site/out/$p-${kind// /-}.ini
      printf '%s\r\n' "[CGI]" "Request Method=POST" "Logical Path=/SEARCH" \
        "Executable Path=/cgi-bin/CGIQuorvel" "Request Protocol=HTTP/1.0" \
        "Server Software=search-scale" "Content Type=application/x-www-form-urlencoded" \
        "[System]" "Output File=${ini%.ini}.htm" "GMT Offset=0" \
        "[Form Literal]" "dZoeken=$text" >"$ini"
      export QUORVEL_REGISTRY=$site/reg
      /usr/bin/time -v -o "$site/out/time.txt" "${programs[$p]}" "$ini"
      page=${ini%.ini}.htm
      key=$size,$kind,$p
      rows[$key]=$(grep -c '<tr><td align=center><A HREF=' "$page" || true)
      bytes[$key]=$(stat -c %s "$page")
      rss[$key]=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$site/out/time.txt")
      ms[$key]=$(cpu_ms "${programs[$p]}" "$ini")
      printf '%-16s %-8s rows %6s  page %9s B  peak %7s KB  reads %6s  %8s ms\n' "$kind" \
        "$([[ $p == 0 ]] && echo this || echo against)" "${rows[$key]}" "${bytes[$key]}" \
        "${rss[$key]}" "$(reads "${programs[$p]}" "$ini")" "${ms[$key]}"
    done
  done
done

# Per listed row, between the smallest and the largest size: the time and
# the memory each row adds, and the memory against the row's own bytes.
read -r -a all <<<"$sizes"
first=${all[0]} last=${all[-1]}
if [[ $first != "$last" ]]; then
  echo
  echo "per listed row, ${first} against ${last} (files:MB):"
  for entry in "${searches[@]}"; do
    IFS='|' read -r kind _ <<<"$entry"
    for p in "${!programs[@]}"; do
      a=$first,$kind,$p b=$last,$kind,$p
      awk -v k="$kind" -v w="$([[ $p == 0 ]] && echo this || echo against)" \
          -v r1="${rows[$a]}" -v r2="${rows[$b]}" -v m1="${ms[$a]}" -v m2="${ms[$b]}" \
          -v s1="${rss[$a]}" -v s2="${rss[$b]}" -v b1="${bytes[$a]}" -v b2="${bytes[$b]}" 'BEGIN {
        if (r2 == r1) { printf "%-16s %-8s no more rows\n", k, w; exit }
        row = (b2 - b1) / (r2 - r1)
        mem = (s2 - s1) * 1024 / (r2 - r1)
        printf "%-16s %-8s %.2f us, %.0f B a row (%.2f x its %.0f B on the page)\n", k, w, (m2 - m1) * 1000 / (r2 - r1), mem, mem / row, row
      }'
    done
  done
fi
