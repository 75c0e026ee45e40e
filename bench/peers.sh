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
source "$top/bench/peers_parts.sh"
peers_tools
((perf)) && ! command -v perf >/dev/null && { echo "perf is missing (Debian linux-perf)" >&2; exit 1; }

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
corpus_gen=$top/build-peers/bin/corpus_gen
peers_corpus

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
peers_omega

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
peers_searches "$work/now/db/Quorvel.mdb" "${documents[now]:-0}"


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
