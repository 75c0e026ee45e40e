#!/usr/bin/env bash
# What a web search costs before it searches: a search that finds nothing on
# a small file index, and one on a server store no server answers for (the
# cost of loading libpq and trying to connect), each run `perf stat -r RUNS`
# times, for this build's CGIQuorvel and another one, taking turns ROUNDS
# times; the medians of the rounds, their ratio and the load average
# (bench/README.md).
#
# Usage: bench/cgi_start.sh [--against CGIQUORVEL] [--runs N] [--rounds N]
#                           [--program CGIQUORVEL] [--server ADDRESS]
#   --against  another build's CGIQuorvel, measured beside this one
#   --runs     runs per perf stat (default 50)
#   --rounds   turns of each program (default 5)
#   --program  this build's CGIQuorvel (default build/bin/CGIQuorvel)
#   --server   also a server store that holds an index, at this address
#
# Needs perf (Debian linux-perf). The index is made once with the build's
# corpus_gen, cut_floor and web_load_index (build/bin) below
# work/cgi_start (ignored by git).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

against="" server="" runs=50 rounds=5 program=$top/build/bin/CGIQuorvel
usage() { sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while (($#)); do
  case $1 in
    --against) against=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --rounds) rounds=${2:?}; shift ;;
    --program) program=${2:?}; shift ;;
    --server) server=${2:?}; shift ;;
    *) usage ;;
  esac
  shift
done
command -v perf >/dev/null || { echo "cgi_start.sh needs perf (Debian linux-perf)" >&2; exit 1; }

bin=$(dirname "$program")
work=$top/work/cgi_start
site=$work/site
if [[ ! -f $site/Quorvel.mdb.done ]]; then
  rm -rf "$site" && mkdir -p "$site"
  "$bin/corpus_gen" --out "$site/base" --seed 1 --files 2000 --mb 20 >/dev/null
  "$bin/cut_floor" --ext htm,html,txt --http http://own.example/ --pairs "$site/pairs" "$site/base" >/dev/null
  "$bin/web_load_index" "$site/pairs" "$site/Quorvel.mdb" "$site/base" >"$site/load.txt"
  rm -f "$site/pairs"
  touch "$site/Quorvel.mdb.done"
fi
cat "$site/Quorvel.mdb" >/dev/null

# store|database option
stores=(
  "file|$site/"
  "server, none answers|postgresql:///quorvel?host=$work/no-server&connect_timeout=1"
)
[[ -n $server ]] && stores+=("server|$server")
programs=("$program")
[[ -n $against ]] && programs+=("$against")

# measure INI: "task-clock-ms page-faults wall-ms" of perf stat -r over INI.
measure() {
  perf stat -r "$runs" -x, -e task-clock,page-faults,duration_time "$@" 2>&1 >/dev/null |
    awk -F, '/task-clock/ { t = $1 } /page-faults/ { f = $1 } /duration_time/ { d = $1 / 1e6 }
             END { printf "%.3f %d %.3f\n", t, f, d }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "== $(cat "$site/load.txt"); $runs runs a perf stat, $rounds rounds; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for entry in "${stores[@]}"; do
  IFS='|' read -r store database <<<"$entry"
  mkdir -p "$work/reg" "$work/out"
  printf '%s\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\Software\TORVAK\Quorvel\options]' \
    "\"database\"=\"$database\"" "\"text\"=\"$site/base/\"" '"http"="http://own.example/"' \
    >"$work/reg/HKEY_CURRENT_USER.reg"
  ini=$work/out/search.ini
  printf '%s\r\n' "[CGI]" "Request Method=POST" "Logical Path=/SEARCH" \
    "Executable Path=/cgi-bin/CGIQuorvel" "Request Protocol=HTTP/1.0" \
    "Server Software=cgi-start" "Content Type=application/x-www-form-urlencoded" \
    "[System]" "Output File=$work/out/search.htm" "GMT Offset=0" \
    "[Form Literal]" "dZoeken=zzzzqqq" >"$ini"
  export QUORVEL_REGISTRY=$work/reg
  declare -A cpu=() faults=() wall=()
  for ((r = 0; r < rounds; ++r)); do
    for p in "${!programs[@]}"; do
      read -r t f d < <(measure "${programs[$p]}" "$ini")
      cpu[$p]+="$t " faults[$p]+="$f " wall[$p]+="$d "
    done
  done
  for p in "${!programs[@]}"; do
    c=$(tr ' ' '\n' <<<"${cpu[$p]}" | grep . | median)
    f=$(tr ' ' '\n' <<<"${faults[$p]}" | grep . | median)
    w=$(tr ' ' '\n' <<<"${wall[$p]}" | grep . | median)
    eval "c$p=$c w$p=$w"
    printf '%-22s %-8s cpu %7.3f ms  wall %7.3f ms  page faults %5d  (rounds: %s)\n' "$store" \
      "$([[ $p == 0 ]] && echo this || echo against)" "$c" "$w" "$f" "${cpu[$p]% }"
  done
  if [[ -n $against ]]; then
    awk -v a="$c0" -v b="$c1" -v x="$w0" -v y="$w1" -v s="$store" \
      'BEGIN { printf "%-22s this / against: cpu %.2f, wall %.2f\n", s, a / b, x / y }'
  fi
done
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
