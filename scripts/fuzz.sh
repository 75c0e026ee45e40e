#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build-fuzz and
# runs each for a bounded time, several at once.
#
#   scripts/fuzz.sh smoke                 # every target ~20 s (the test.sh step)
#   scripts/fuzz.sh long SECONDS [NAME..] # every (or the named) target SECONDS each
#   scripts/fuzz.sh build                 # only build
#
# NAME is the target without "fuzz_" (reg_file, like_pattern, ...). Each target
# starts from its seeds in tests/fuzz/corpus/NAME and keeps what it finds in
# build-fuzz/corpus/NAME, so later runs go on from there. A crash, a leak, a
# broken property or a timeout leaves its input in build-fuzz/artifacts/NAME/
# and the log in build-fuzz/logs/NAME.log, and makes the script fail.
# Environment: FUZZ_JOBS (targets at once, default: the processor count).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-fuzz
mode=${1:-smoke}
shift || true

case $mode in
  smoke) seconds=20 ;;
  long)
    seconds=${1:?usage: scripts/fuzz.sh long SECONDS [NAME...]}
    shift
    ;;
  build) seconds=0 ;;
  *) echo "usage: scripts/fuzz.sh smoke | long SECONDS [NAME...] | build" >&2; exit 2 ;;
esac

# Per target: the longest input (bytes) and the time one input may take (s).
# Inputs above a parser's buffer limits (4096 for profiles) need room; the
# document reader is pushed across its 64 KiB block by the target itself.
declare -A max_len=(
  [ini_profile]=16384 [profile_request]=16384 [standard_cgi]=8192 [reg_file]=8192
  [document_lines]=8192 [received_text]=4096 [url_paths]=4096 [host_address]=256
  [search_text]=2048 [like_pattern]=1024 [import_fields]=8192 [result_pages]=8192
  [utf8_reader]=4096 [folded_compare]=1024
)
declare -A timeout=([like_pattern]=5)

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (scripts/install-deps.sh test installs it)" >&2
  exit 1
fi
if [[ ! -f $build/build.ninja ]] || ! grep -q 'QUORVEL_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DQUORVEL_FUZZ=ON \
    -DQUORVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target fuzz_all --parallel "$(nproc)"
[[ $mode == build ]] && exit 0

names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for binary in "$build"/fuzz/fuzz_*; do names+=("$(basename "$binary" | sed 's/^fuzz_//')"); done
fi
jobs=${FUZZ_JOBS:-$(nproc)}
mkdir -p "$build/logs"

# Each fuzzing process keeps its own temporary files; in memory when it can,
# since several targets write a file for every input.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=${FUZZ_ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_one() {
  local name=$1
  local binary=$build/fuzz/fuzz_$name
  [[ -x $binary ]] || { echo "fuzz.sh: no target fuzz_$name" >&2; return 1; }
  local seeds=$top/tests/fuzz/corpus/$name work=$build/corpus/$name artifacts=$build/artifacts/$name/
  mkdir -p "$work" "$artifacts"
  local options=(-max_total_time="$seconds" -max_len="${max_len[$name]:-4096}"
                 -timeout="${timeout[$name]:-10}" -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$artifacts")
  [[ -f $top/tests/fuzz/$name.dict ]] && options+=(-dict="$top/tests/fuzz/$name.dict")
  local inputs=("$work")
  [[ -d $seeds ]] && inputs+=("$seeds")
  "$binary" "${options[@]}" "${inputs[@]}" >"$build/logs/$name.log" 2>&1
}

declare -A pids=()
failed=()
finish() {
  local name=$1
  if wait "${pids[$name]}"; then
    local runs
    runs=$(grep -ao 'stat::number_of_executed_units: [0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$' || echo '?')
    local cov
    cov=$(grep -ao 'cov: [0-9]*' "$build/logs/$name.log" | tail -1 | grep -o '[0-9]*$' || echo '?')
    printf '  %-16s %4ss  %10s inputs  coverage %s\n' "$name" "$seconds" "$runs" "$cov"
  else
    printf '  %-16s FAILED (log: %s)\n' "$name" "build-fuzz/logs/$name.log"
    failed+=("$name")
  fi
  unset "pids[$name]"
}

echo "Fuzzing ${#names[@]} targets for ${seconds}s each, $jobs at a time:"
for name in "${names[@]}"; do
  while [[ ${#pids[@]} -ge $jobs ]]; do
    wait -n || true
    for running in "${!pids[@]}"; do
      kill -0 "${pids[$running]}" 2>/dev/null || finish "$running"
    done
  done
  run_one "$name" &
  pids[$name]=$!
done
for running in "${!pids[@]}"; do finish "$running"; done

if [[ ${#failed[@]} -gt 0 ]]; then
  for name in "${failed[@]}"; do
    echo "---- fuzz_$name (build-fuzz/logs/$name.log, inputs in build-fuzz/artifacts/$name/)"
    tail -40 "$build/logs/$name.log"
  done
  exit 1
fi
