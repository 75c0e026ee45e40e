#!/usr/bin/env bash
# What a rebuild (table -1 on a filled index) costs: its time and how large
# the database's log (Quorvel.mdb-wal) grows while it runs, for this build
# and, with --against, for another one (bench/README.md).
#
# Usage: bench/rebuild_cost.sh [--files N] [--mb N] [--seed N] [--repeat N]
#                              [--against QUORVEL]
#   --files/--mb corpus size (default 20000 files, 200 MB)
#   --repeat     rebuilds of each build; the median counts (default 3)
#   --against    another Quorvel executable (an older build): its rebuilds
#                and this build's take turns; the report gives the ratios
#
# Builds in Release into build-bench; writes below work/bench-rebuild.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

files=20000 mb=200 seed=1 repeat=3 timeout_s=3600 against=""
usage() { sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while (($#)); do
  case $1 in
    --files) files=${2:?}; shift ;;
    --mb) mb=${2:?}; shift ;;
    --seed) seed=${2:?}; shift ;;
    --repeat) repeat=${2:?}; shift ;;
    --against) against=$(realpath "${2:?}"); shift ;;
    *) usage ;;
  esac
  shift
done
[[ -x /usr/bin/time ]] || "$top/scripts/install-deps.sh" test

build=$top/build-bench
work=$top/work/bench-rebuild
mkdir -p "$work"
echo "== building (Release) into $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target corpus_gen Quorvel >/dev/null

own=http://own.example/ ext=htm,html,txt
corpus=$work/corpus-s$seed-n$files-${mb}mb
if [[ ! -d $corpus ]]; then
  echo "== generating $files files, $mb MB (seed $seed) into $corpus"
  "$build/bin/corpus_gen" --out "$corpus" --seed "$seed" --files "$files" --mb "$mb" --own "$own" >/dev/null
fi
find "$corpus" -type f -exec cat {} + >/dev/null  # a warm page cache, as bench/run_bench.sh reads

# shellcheck source=bench/quorvel_run.sh
source "$top/bench/quorvel_run.sh"
registry=$work/registry

# rebuild NAME PROGRAM: fills a new database with PROGRAM, then rebuilds it
# once; appends "time_s peak_wal_mb db_mb" to $work/NAME.txt.
rebuild() {
  local name=$1 peak=0 size poller
  quorvel=$2 log=$(dirname "$2")/Quorvel.LOG database=$work/db-$name
  rm -rf "$database" && mkdir -p "$database"
  quorvel_run 0 "$corpus" || { echo "the filling run of $name failed" >&2; exit 1; }
  echo 0 >"$work/peak-$name"
  (
    while :; do
      size=$(stat -c %s "$database/Quorvel.mdb-wal" 2>/dev/null || echo 0)
      ((size > peak)) && { peak=$size; echo "$peak" >"$work/peak-$name"; }
      sleep 0.01
    done
  ) &
  poller=$!
  quorvel_run -1 "$corpus" || { kill "$poller"; echo "the rebuild of $name failed" >&2; exit 1; }
  kill "$poller"; wait "$poller" 2>/dev/null || true
  echo "${run_s:-$wall} $(awk '{ printf "%.1f", $1 / 1e6 }' "$work/peak-$name") \
$(du -m "$database/Quorvel.mdb" | cut -f1)" >>"$work/$name.txt"
}

rm -f "$work/this.txt" "$work/other.txt"
for ((i = 0; i < repeat; ++i)); do
  echo "== rebuild $((i + 1)) of $repeat"
  rebuild this "$build/bin/Quorvel"
  [[ -z $against ]] || rebuild other "$against"
done

column_median() { median $(awk -v c="$2" '{ print $c }' "$work/$1.txt"); }
printf '\n%-14s %10s %14s %8s\n' build "rebuild s" "peak log MB" "db MB"
for name in this other; do
  [[ -f $work/$name.txt ]] || continue
  printf '%-14s %10s %14s %8s\n' "$name" "$(column_median "$name" 1)" \
    "$(column_median "$name" 2)" "$(column_median "$name" 3)"
done
if [[ -n $against ]]; then
  awk -v t="$(column_median this 1)" -v o="$(column_median other 1)" \
      -v tw="$(column_median this 2)" -v ow="$(column_median other 2)" 'BEGIN {
    printf "rebuild time, this build / other build: %.2f\n", t / o
    if (ow > 0) printf "peak log size, this build / other build: %.2f\n", tw / ow }'
fi
