#!/usr/bin/env bash
# Measures a full indexing run and a run with nothing changed against two
# floors: a plain directory walk and the cutting floor (bench/README.md).
#
# Usage: bench/run_bench.sh [--small] [--files N] [--mb N] [--seed N]
#                           [--repeat N] [--timeout S] [--callgrind | --perf]
#                           [--against QUORVEL]
#   --small      500 files, 5 MB: a quick check that everything works
#   --files/--mb corpus size (default 20000 files, 200 MB)
#   --seed       corpus seed (default 1)
#   --repeat     runs of each cheap measurement; the median counts (default 3)
#   --timeout    seconds one Quorvel run may take before it is stopped (3600)
#   --db-floor   also time the database alone: the floor's pairs put into a
#                database of Quorvel's schema (sqlite3 shell), two ways
#   --callgrind  afterwards, profile one full run under callgrind (slow: use
#                with --small); --perf: the same with perf record
#   --against    another Quorvel executable (an older build): full runs of it
#                and of this build, taking turns, x--repeat; prints the ratio
#
# Builds in Release into build-bench; everything it writes goes below
# work/bench (ignored by git): the corpus (kept for the next call with the
# same size and seed), the database, the registry folder and the raw figures.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

files=20000 mb=200 seed=1 repeat=3 timeout_s=3600 profile="" db_floor=0 against=""
usage() { sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while (($#)); do
  case $1 in
    --small) files=500 mb=5 ;;
    --files) files=${2:?}; shift ;;
    --mb) mb=${2:?}; shift ;;
    --seed) seed=${2:?}; shift ;;
    --repeat) repeat=${2:?}; shift ;;
    --timeout) timeout_s=${2:?}; shift ;;
    --db-floor) db_floor=1 ;;
    --callgrind) profile=callgrind ;;
    --perf) profile=perf ;;
    --against) against=$(realpath "${2:?}"); shift ;;
    *) usage ;;
  esac
  shift
done

# --- tools ------------------------------------------------------------------
if [[ ! -x /usr/bin/time ]] || ! command -v sqlite3 >/dev/null; then
  "$top/scripts/install-deps.sh" test
fi
[[ $profile == callgrind ]] && ! command -v valgrind >/dev/null && { echo "valgrind is missing" >&2; exit 1; }
[[ $profile == perf ]] && ! command -v perf >/dev/null && { echo "perf is missing (Debian linux-perf)" >&2; exit 1; }

build=$top/build-bench
work=$top/work/bench
mkdir -p "$work"
# One benchmark at a time: two would share the database and the registry
# folder, and each would slow the other down.
exec 9>"$work/.lock"
if ! flock -n 9; then
  echo "== another bench/run_bench.sh is running; waiting for it to end"
  flock 9
fi
echo "== building (Release) into $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target corpus_gen cut_floor
have_quorvel=1
if ! cmake --build "$build" --parallel "$(nproc)" --target Quorvel >"$work/quorvel-build.log" 2>&1; then
  echo "   Quorvel does not build now (see $work/quorvel-build.log); its runs are skipped"
  have_quorvel=0
fi
gen=$build/bin/corpus_gen floor=$build/bin/cut_floor quorvel=$build/bin/Quorvel

# --- corpus -----------------------------------------------------------------
own=http://own.example/ ext=htm,html,txt
corpus=$work/corpus-s$seed-n$files-${mb}mb
stamp=$corpus.summary  # beside the corpus, never inside: it would be indexed
generator_id=$(sha256sum "$gen" | cut -d' ' -f1)
if [[ ! -f $stamp ]] || [[ $(sed -n 2p "$stamp") != "$generator_id" ]]; then
  echo "== generating $files files, $mb MB (seed $seed) into $corpus"
  rm -rf "$corpus" "$stamp"
  summary=$("$gen" --out "$corpus" --seed "$seed" --files "$files" --mb "$mb" --own "$own")
  printf '%s\n%s\n' "$summary" "$generator_id" >"$stamp"
fi
echo "   corpus: $(sed -n 1p "$stamp")"
# Every measurement reads a warm page cache: read the whole tree once first.
find "$corpus" -type f -print0 | xargs -0 cat >/dev/null

# --- measuring --------------------------------------------------------------
# measure, median, maximum, write_registry, quorvel_run.
source "$top/bench/quorvel_run.sh"
field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" <<<"$2"; }

rows=()
# Each row is printed as it is measured too, so a run stopped halfway still
# shows what it measured.
add_row() {
  rows+=("$(printf '%-30s %7s %9s %9s %11s %9s %8s %8s %8s' "$@")")
  echo "   ${rows[-1]}"
}
mbps() { awk -v b="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%.1f", b / 1e6 / t; else print "-" }'; }

echo "== plain directory walk: find -printf %s (stats every file), x$repeat"
walls=() rsss=()
for ((i = 0; i < repeat; ++i)); do
  measure find "$corpus" -type f -printf '%s\n' >"$work/find.out"
  walls+=("$wall") rsss+=("$rss_mb")
done
walk_s=$(median "${walls[@]}")
walk_files=$(wc -l <"$work/find.out")

echo "== floor: cut_floor --ext $ext --http $own, x$repeat"
walls=() rsss=() cpus=()
for ((i = 0; i < repeat; ++i)); do
  measure "$floor" --ext "$ext" --http "$own" "$corpus" >"$work/floor.out"
  walls+=("$wall") rsss+=("$rss_mb")
done
floor_line=$(cat "$work/floor.out")
floor_s=$(median "${walls[@]}")
listed_bytes=$(field bytes "$floor_line")
floor_pairs=$(field pairs "$floor_line")

printf -v header '%-30s %7s %9s %9s %11s %9s %8s %8s %8s' \
  "run" "files" "docs" "MB read" "pairs/rows" "time s" "MB/s" "peak MB" "log s"
add_row "walk (find)" "$walk_files" - - - "$walk_s" "$(mbps "$listed_bytes" "$walk_s")" \
  "$(maximum "${rsss[@]}")" -
add_row "floor (cut_floor)" "$(field files "$floor_line")" "$(field documents "$floor_line")" \
  "$(awk -v b="$listed_bytes" 'BEGIN { printf "%.1f", b / 1e6 }')" "$floor_pairs" "$floor_s" \
  "$(mbps "$listed_bytes" "$floor_s")" "$(maximum "${rsss[@]}")" -

# --- Quorvel ----------------------------------------------------------------
registry=$work/registry database=$work/db empty=$work/empty
log=$build/bin/Quorvel.LOG

sql() { sqlite3 "$database/Quorvel.mdb" "$1"; }

aims=()
if ((have_quorvel)); then
  rm -rf "$database" "$empty" "$registry"
  mkdir -p "$database" "$empty"
  : >"$work/quorvel.out"
  echo "== Quorvel on an empty folder: start-up, the prescribed pauses, shutdown; 1 + x$repeat"
  # The first creates the database; the others show what every run costs
  # besides its work.
  if ! quorvel_run -1 "$empty"; then
    echo "   Quorvel wrote no timing line to $log: it does not run unattended yet"
    echo "   (its output: $work/quorvel.out); its runs are skipped"
    have_quorvel=0
  fi
fi
if ((have_quorvel)); then
  walls=() rsss=() cpus=() reads=() owns=()
  for ((i = 0; i < repeat; ++i)); do
    quorvel_run -1 "$empty"
    walls+=("$wall") rsss+=("$rss_mb") cpus+=("$cpu") reads+=("$read_mb") owns+=("${run_s:--}")
  done
  base_s=$(median "${walls[@]}") base_cpu=$(median "${cpus[@]}") base_read=$(median "${reads[@]}")
  add_row "Quorvel, empty folder" 0 0 "$base_read" 0 "$(median "${owns[@]}")" - "$(maximum "${rsss[@]}")" -
  echo "   (whole process: $base_s s wall, $base_cpu s cpu)"
  net() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = 0; printf "%.3f", d }'; }
  # The run's own time when the poller could tell it, else the wall clock
  # less the empty-folder runs.
  own_time() { if [[ -n $run_s ]]; then echo "$run_s"; else net "$wall" "$base_s"; fi; }
  netmb() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; if (d < 0) d = 0; printf "%.1f", d }'; }

  echo "== Quorvel full run, table=-1"
  quorvel_run -1 "$corpus" || echo "   no timing line: the run did not finish (see $work/quorvel.out)"
  full_s=$(own_time) full_cpu=$(net "$cpu" "$base_cpu")
  full_rows=$(sql 'SELECT COUNT(*) FROM "index";')
  full_docs=$(sql 'SELECT COUNT(*) FROM inhoud;')
  add_row "Quorvel full, table=-1" "$walk_files" "$full_docs" "$(netmb "$read_mb" "$base_read")" \
    "$full_rows" "$full_s" "$(mbps "$listed_bytes" "$full_s")" "$rss_mb" "$log_s"
  full_wall=$wall full_rss=$rss_mb

  echo "== Quorvel with nothing changed, table=0, x$repeat"
  walls=() rsss=() cpus=() reads=() logs=() owns=()
  for ((i = 0; i < repeat; ++i)); do
    quorvel_run 0 "$corpus" || echo "   no timing line: the run did not finish"
    walls+=("$wall") rsss+=("$rss_mb") cpus+=("$cpu") reads+=("$read_mb") logs+=("${log_s:-?}")
    owns+=("$(own_time)")
  done
  same_s=$(median "${owns[@]}") same_cpu=$(net "$(median "${cpus[@]}")" "$base_cpu")
  same_rows=$(sql 'SELECT COUNT(*) FROM "index";')
  add_row "Quorvel unchanged, table=0" "$walk_files" - "$(netmb "$(median "${reads[@]}")" "$base_read")" \
    "$same_rows" "$same_s" "$(mbps "$listed_bytes" "$same_s")" "$(maximum "${rsss[@]}")" "$(median "${logs[@]}")"

  if ((db_floor)); then
    echo "== database floor: the floor's pairs into empty copies of Quorvel's database"
    # The copy has Quorvel's tables, indexes and triggers; the full run's rows
    # are not in it. Only the INSERT is timed.
    "$floor" --ext "$ext" --http "$own" --pairs "$work/pairs.tsv" "$corpus" >/dev/null
    rm -f "$work"/dbfloor.mdb*
    sqlite3 "$work/dbfloor.mdb" 'PRAGMA journal_mode = WAL;' >/dev/null
    sqlite3 "$database/Quorvel.mdb" .schema | grep -v '^CREATE TABLE sqlite_' | sqlite3 "$work/dbfloor.mdb"
    # Two ways to store the rows: with the word table's indexes and triggers
    # in place, and (cheaper for a whole index) without them, building them
    # afterwards. The vocabulary, if the schema has one, is filled from the
    # rows in the second way.
    cp "$work/dbfloor.mdb" "$work/dbfloor2.mdb"
    local_load="PRAGMA synchronous = NORMAL;
CREATE TEMP TABLE pairs(bestand TEXT, woord TEXT);
.mode tabs
.import $work/pairs.tsv pairs
.timer on"
    timing=$(sqlite3 "$work/dbfloor.mdb" <<SQL
$local_load
INSERT INTO "index"(woord, bestand) SELECT woord, bestand FROM pairs;
SQL
)
    db_floor_s=$(sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p' <<<"$timing" | awk '{ s += $1 } END { printf "%.3f", s }')
    add_row "db floor, indexes kept" - - - "$(sqlite3 "$work/dbfloor.mdb" 'SELECT COUNT(*) FROM "index";')" \
      "$db_floor_s" "$(mbps "$listed_bytes" "$db_floor_s")" - -
    drops=$(sqlite3 "$work/dbfloor2.mdb" "SELECT 'DROP ' || type || ' \"' || name || '\";' FROM sqlite_schema
      WHERE tbl_name = 'index' AND type IN ('index', 'trigger') AND sql IS NOT NULL;")
    creates=$(sqlite3 "$work/dbfloor2.mdb" "SELECT sql || ';' FROM sqlite_schema
      WHERE tbl_name = 'index' AND type = 'index' AND sql IS NOT NULL;")
    fill=""
    if [[ -n $(sqlite3 "$work/dbfloor2.mdb" "SELECT 1 FROM sqlite_schema WHERE name = 'vocabulary';") ]]; then
      fill='INSERT INTO vocabulary(woord, uses) SELECT woord, count(*) FROM "index" WHERE woord IS NOT NULL GROUP BY woord COLLATE BINARY;'
    fi
    timing=$(sqlite3 "$work/dbfloor2.mdb" <<SQL
$drops
$local_load
INSERT INTO "index"(woord, bestand) SELECT woord, bestand FROM pairs;
$creates
$fill
SQL
)
    db_floor_s=$(sed -n 's/^Run Time: real \([0-9.]*\).*/\1/p' <<<"$timing" | awk '{ s += $1 } END { printf "%.3f", s }')
    add_row "db floor, load then index" - - - "$(sqlite3 "$work/dbfloor2.mdb" 'SELECT COUNT(*) FROM "index";')" \
      "$db_floor_s" "$(mbps "$listed_bytes" "$db_floor_s")" - -
    rm -f "$work"/dbfloor2.mdb*
    rm -f "$work/pairs.tsv" "$work"/dbfloor.mdb*
  fi

  # Emptying a filled index is part of a real "empty table first" run.
  echo "== Quorvel full run again on the filled index, table=-1"
  quorvel_run -1 "$corpus" || echo "   no timing line: the run did not finish (see $work/quorvel.out)"
  again_s=$(own_time) again_cpu=$(net "$cpu" "$base_cpu")
  add_row "Quorvel again, table=-1" "$walk_files" "$(sql 'SELECT COUNT(*) FROM inhoud;')" \
    "$(netmb "$read_mb" "$base_read")" "$(sql 'SELECT COUNT(*) FROM "index";')" "$again_s" \
    "$(mbps "$listed_bytes" "$again_s")" "$rss_mb" "$log_s"
fi

# --- against another build -------------------------------------------------
if [[ -n $against ]] && ((have_quorvel)); then
  echo "== full runs, table=-1: $against and this build taking turns, x$repeat"
  ours=() theirs=()
  this_quorvel=$quorvel this_log=$log
  # Each into a new database: an older build may not take the file a newer
  # one left, and both then write a bulk load.
  for ((i = 0; i < repeat; ++i)); do
    rm -f "$database"/Quorvel.mdb*
    quorvel=$against log=$(dirname "$against")/Quorvel.LOG
    quorvel_run -1 "$corpus" || echo "   no timing line from $against"
    theirs+=("$(own_time)")
    quorvel=$this_quorvel log=$this_log
    rm -f "$database"/Quorvel.mdb*
    quorvel_run -1 "$corpus" || echo "   no timing line from this build"
    ours+=("$(own_time)")
  done
  against_s=$(median "${theirs[@]}") this_s=$(median "${ours[@]}")
  add_row "other build, full table=-1" "$walk_files" - - - "$against_s" \
    "$(mbps "$listed_bytes" "$against_s")" - -
  add_row "this build, full table=-1" "$walk_files" - - - "$this_s" \
    "$(mbps "$listed_bytes" "$this_s")" - -
fi

# --- report -----------------------------------------------------------------
echo
echo "corpus: $(sed -n 1p "$stamp")"
echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo); warm page cache"
echo
echo "$header"
printf '%s\n' "${rows[@]}"
echo
echo "time s: wall clock; for Quorvel the run's own time, from Go to its log line less the prescribed"
echo "0.5 s pause (to ~20 ms; where that cannot be told, the wall clock less the empty-folder runs)."
echo "log s: the run's own timing line (whole seconds)."
echo "MB/s: the listed documents' bytes ($(awk -v b="$listed_bytes" 'BEGIN { printf "%.1f MB", b / 1e6 }')) over time s. MB read: read calls of the process."
if ((have_quorvel)); then
  echo "cpu s (user + system, net of the empty runs): full $full_cpu, unchanged $same_cpu, again $again_cpu"
  ratio() { awk -v a="$1" -v b="$2" -v aim="$3" 'BEGIN {
    if (b <= 0) { print "n/a"; exit } r = a / b
    printf "%.2f (aim <= %s: %s)", r, aim, r <= aim ? "met" : "missed" }'; }
  echo "full run / floor:           $(ratio "$full_s" "$floor_s" 3)"
  echo "full run again / floor:     $(ratio "$again_s" "$floor_s" 3)"
  echo "unchanged run / plain walk: $(ratio "$same_s" "$walk_s" 2)"
  if [[ -n $against ]]; then
    echo "full run, this build / other build: $(awk -v a="$this_s" -v b="$against_s" \
      'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }') (each the median of $repeat)"
  fi
  if [[ $full_rows == "$floor_pairs" ]]; then
    echo "index rows = floor pairs ($full_rows): the run stored exactly the expected pairs"
  else
    echo "index rows ($full_rows) differ from floor pairs ($floor_pairs); first differences"
    echo "(< only in the floor, > only in the index), full lists in $work/pairs.*:"
    "$floor" --ext "$ext" --http "$own" --pairs "$work/pairs.floor.unsorted" "$corpus" >/dev/null
    LC_ALL=C sort -u "$work/pairs.floor.unsorted" >"$work/pairs.floor"
    rm -f "$work/pairs.floor.unsorted"
    sqlite3 -separator $'\t' "$database/Quorvel.mdb" 'SELECT bestand, lower(woord) FROM "index";' |
      LC_ALL=C sort >"$work/pairs.index"
    diff "$work/pairs.floor" "$work/pairs.index" | grep '^[<>]' | head -20 || true
  fi
fi

# --- profile ----------------------------------------------------------------
if [[ -n $profile ]] && ((have_quorvel)); then
  prof_build=$top/build-bench-prof
  echo
  echo "== profiling one full run ($profile), RelWithDebInfo build in $prof_build"
  cmake -S "$top" -B "$prof_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$prof_build" --parallel "$(nproc)" --target Quorvel
  write_registry -1 "$corpus"
  export QUORVEL_REGISTRY=$registry QT_QPA_PLATFORM=offscreen
  if [[ $profile == callgrind ]]; then
    out=$work/callgrind.out
    valgrind --tool=callgrind --callgrind-out-file="$out" "$prof_build/bin/Quorvel" >"$work/profile.log" 2>&1 || true
    callgrind_annotate --inclusive=no "$out" 2>/dev/null | head -45 >"$work/profile.self.txt" || true
    callgrind_annotate --inclusive=yes "$out" 2>/dev/null | head -60 >"$work/profile.inclusive.txt" || true
    cat "$work/profile.self.txt"
    echo "(inclusive costs: $work/profile.inclusive.txt; kcachegrind or callgrind_annotate $out)"
  else
    out=$work/perf.data
    perf record -e cpu-clock -g -o "$out" "$prof_build/bin/Quorvel" >"$work/profile.log" 2>&1 || true
    perf report -i "$out" --stdio --no-children 2>/dev/null | grep -E '^ +[0-9]' | head -40 | tee "$work/profile.self.txt"
    echo "(perf report -i $out)"
  fi
  unset QUORVEL_REGISTRY QT_QPA_PLATFORM
fi
