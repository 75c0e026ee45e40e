#!/usr/bin/env bash
# The PostgreSQL server store beside the SQLite store on the corpus of
# bench/peers.sh, in one run: full builds of Quorvel into each (taking
# turns), and whole-process web searches (CGIQuorvel on a Windows CGI
# profile) on the SQLite file, on the server over its Unix socket, over
# loopback TCP and through pgbouncer (transaction pooling), against omega's
# CGI, for the search kinds of peers.sh (bench/README.md).
#
# Usage: bench/pg_peers.sh [--generated FILES:MB] [--repeat N] [--runs N]
#                          [--timeout S] [--no-fsync] [--set NAME=VALUE]... [--perf]
#   --generated FILES:MB  a site of corpus_gen (seed 1) instead of the
#                   manuals (12000:120 gives about 5.5 million pairs)
#   --repeat N      full builds of each store; the median counts (3)
#   --runs N        most hyperfine runs of each search (30; at least 10;
#                   3 when one takes more than 2 s, 2 past 20 s)
#   --timeout S     seconds one Quorvel run may take (1800)
#   --no-fsync      the server does not write through to the disk (what the
#                   flush at each commit costs)
#   --set NAME=VALUE  a server setting for the searches (ALTER DATABASE ...
#                   SET), e.g. cursor_tuple_fraction=1; the table shows the
#                   searches with and without them
#   --perf          where a search misses an aim, the server's plan of its
#                   query (auto_explain, analyzed) and perf record of it
#                   through pgbouncer
#
# The cluster is the script's own (bench/pg_cluster.cpp: initdb and pg_ctl
# as nobody in a temporary folder, fsync on, pg_stat_statements loaded),
# stopped and removed at the end. Builds in Release into build-pg-bench;
# everything else goes below work/pg_peers (ignored by git). Sends nothing
# over a network: the servers listen on a Unix socket and on 127.0.0.1.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

generated="" repeat=3 runs=30 timeout_s=1800 perf=0 fsync="" settings=()
usage() { sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while (($#)); do
  case $1 in
    --generated) generated=${2:?}; shift ;;
    --repeat) repeat=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --timeout) timeout_s=${2:?}; shift ;;
    --no-fsync) fsync=--no-fsync ;;
    --set) [[ ${2:-} == [a-z_]*=* ]] || usage; settings+=("$2"); shift ;;
    --perf) perf=1 ;;
    *) usage ;;
  esac
  shift
done

source "$top/bench/peers_parts.sh"
peers_tools
for tool in /usr/lib/postgresql/15/bin/initdb /usr/sbin/pgbouncer /usr/bin/psql; do
  [[ -x $tool ]] || "$top/scripts/install-deps.sh" test
done

work=$top/work/pg_peers
if [[ -n $generated ]]; then
  [[ $generated =~ ^[0-9]+:[0-9]+$ ]] || usage
  gen_files=${generated%%:*} gen_mb=${generated##*:}
  work=$top/work/pg_peers-n$gen_files-${gen_mb}mb
fi
mkdir -p "$work"
exec 9>"$work/.lock"
if ! flock -n 9; then
  echo "== another bench/pg_peers.sh is running on $work; waiting for it to end"
  flock 9
fi
build=$top/build-pg-bench bin=$top/build-pg-bench/bin
echo "== building (Release) into $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF >/dev/null
cmake --build "$build" --target Quorvel CGIQuorvel corpus_gen cut_floor web_load_index pg_cluster \
  >"$work/build.log" 2>&1 || { tail -20 "$work/build.log"; exit 1; }

corpus_gen=$bin/corpus_gen
peers_corpus
source "$top/bench/quorvel_run.sh"
own=http://own.example/ ext=htm,html,txt
mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }
bytes_of() { find "$@" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg | tr ' ' /; }
peers_omega

# --- the cluster ------------------------------------------------------------
source "$top/bench/pg_cluster.sh"
pg_cluster_start --pooler --statements $fsync
sql() { psql "${pg[admin]}" -qXtA -v ON_ERROR_STOP=1 -c "$1"; }

quorvel=$bin/Quorvel log=$bin/Quorvel.LOG cgi=$bin/CGIQuorvel
sqlite_db=$work/sqlite/db

# --- full builds ------------------------------------------------------------
declare -A build_s owns rss pairs documents
owns[sqlite]="" owns[server]=""
# full_build STORE: one full run into a new, empty store.
full_build() {
  registry=$work/$1/registry
  if [[ $1 == sqlite ]]; then
    database=$sqlite_db
    rm -rf "$database" && mkdir -p "$database"
  else
    database=${pg[indexer]}
    pg_cluster_renew
    sql "SELECT pg_stat_statements_reset()" >/dev/null
  fi
  mkdir -p "$work/$1"
  local own_s=n/a
  if quorvel_run -1 "$corpus"; then own_s=$run_s; fi
  owns[$1]+="$own_s "
  rss[$1]=$rss_mb
}
: >"$work/quorvel.out"
for ((i = 0; i < repeat; ++i)); do
  for store in sqlite server; do
    echo "== full build $((i + 1))/$repeat into the $store store (load $(loadavg))"
    full_build "$store"
    echo "   $(awk '{ print $NF }' <<<"${owns[$store]}") s"
  done
done
pairs[sqlite]=$(sqlite3 "$sqlite_db/Quorvel.mdb" 'SELECT count(*) FROM "index"' 2>/dev/null || echo 0)
documents[sqlite]=$(sqlite3 "$sqlite_db/Quorvel.mdb" 'SELECT count(*) FROM inhoud' 2>/dev/null || echo 0)
pairs[server]=$(sql 'SELECT count(*) FROM "index"' 2>/dev/null || echo 0)
documents[server]=$(sql 'SELECT count(*) FROM inhoud' 2>/dev/null || echo 0)
build_load=$(loadavg)
for store in sqlite server; do
  # The median of the runs that finished.
  finished=$(tr ' ' '\n' <<<"${owns[$store]}" | grep -E '^[0-9.]+$' || true)
  build_s[$store]=n/a
  [[ -z $finished ]] || build_s[$store]=$(median $finished)
  echo "   $store: ${build_s[$store]} s (runs: ${owns[$store]}), ${pairs[$store]} pairs, ${documents[$store]} documents"
done
mkdir -p "$work/statements"
sql "SELECT calls, round(total_exec_time) AS total_ms, round(mean_exec_time::numeric, 3) AS mean_ms, rows,
            left(regexp_replace(query, '\s+', ' ', 'g'), 110)
     FROM pg_stat_statements ORDER BY total_exec_time DESC LIMIT 12" >"$work/statements/full-build.txt" || true

# When no run filled the server (a Quorvel that cannot write one yet), the
# searches run on both stores filled alike from the corpus's pairs.
searched_on="the indexes of the full builds"
if [[ ${pairs[server]} != "${pairs[sqlite]}" || ${pairs[server]} == 0 ]]; then
  echo "== the server's index differs from the file's (${pairs[server]} / ${pairs[sqlite]} pairs):" \
       "both loaded from cut_floor's pairs for the searches"
  "$bin/cut_floor" --ext "$ext" --http "$own" --pairs "$work/pairs" "$corpus" >/dev/null
  pg_cluster_renew
  sqlite_db=$work/prepared/db
  rm -rf "$sqlite_db" && mkdir -p "$sqlite_db"
  "$bin/web_load_index" "$work/pairs" "$sqlite_db/Quorvel.mdb" "$corpus" >/dev/null
  "$bin/web_load_index" "$work/pairs" "${pg[indexer]}" "$corpus" >/dev/null
  documents[sqlite]=$(sqlite3 "$sqlite_db/Quorvel.mdb" 'SELECT count(*) FROM inhoud')
  searched_on="both stores filled by web_load_index from cut_floor's pairs (no run filled the server)"
fi

# --- searches ---------------------------------------------------------------
# The server's statistics as autovacuum leaves them a moment after a run.
sql "VACUUM ANALYZE" >/dev/null
peers_searches "$sqlite_db/Quorvel.mdb" "${documents[sqlite]}"
variants=(sqlite socket tcp pooler)
declare -A address=([sqlite]=$sqlite_db [socket]=${pg[web]} [tcp]=${pg[web_tcp]} [pooler]=${pg[web_pooler]})
if ((${#settings[@]})); then
  # The same database with the settings, under a second name: its own
  # sessions get them, the others' do not.
  psql "$(sed 's/dbname=quorvel$/dbname=postgres/' <<<"${pg[admin]}")" -qXtA -v ON_ERROR_STOP=1 \
    -c "CREATE DATABASE quorvel_set TEMPLATE quorvel OWNER quorvel_indexer" \
    -c "REVOKE ALL ON DATABASE quorvel_set FROM PUBLIC" -c "GRANT CONNECT ON DATABASE quorvel_set TO quorvel_web" >/dev/null
  for setting in "${settings[@]}"; do
    psql "${pg[admin]}" -qXtA -v ON_ERROR_STOP=1 -c "ALTER DATABASE quorvel_set SET ${setting%%=*} = '${setting#*=}'" >/dev/null
  done
  variants+=(set)
  address[set]=$(sed 's|:///quorvel?|:///quorvel_set?|' <<<"${pg[web]}")
fi
for v in "${variants[@]}"; do
  registry=$work/$v/registry database=${address[$v]}
  write_registry 0 "$corpus"
done
rm -rf "$work/cgi" && mkdir -p "$work/cgi"
sql "SELECT pg_stat_statements_reset()" >/dev/null
declare -A ms listed same omega_ms search_load
for entry in "${searches[@]}"; do
  IFS='|' read -r kind text query template <<<"$entry"
  query_string="DB=docs&P=$(urlencode "$query")&FMT=$template"
  commands=() pages=() slowest=0
  for v in "${variants[@]}"; do
    ini=$(profile "$v" "$kind" "$text")
    page=${ini%.ini}.htm
    t0=$EPOCHREALTIME
    QUORVEL_REGISTRY=$work/$v/registry "$cgi" "$ini"
    slowest=$(awk -v a="$t0" -v b="$EPOCHREALTIME" -v s="${slowest:-0}" 'BEGIN { d = b - a; print (d > s ? d : s) }')
    grep -q '</BODY></HTML>' "$page" || { echo "CGIQuorvel ($v) gave no complete page for $kind: $page" >&2; exit 1; }
    listed[$v,$kind]=$(grep -c '<tr><td align=center><A HREF=' "$page" || true)
    same[$v,$kind]=$(cmp -s "$page" "${pages[0]:-$page}" && echo same || echo DIFFERS)
    pages+=("$page")
    commands+=(--prepare "rm -f '$page'" -n "$v" "env QUORVEL_REGISTRY=$work/$v/registry $cgi $ini")
  done
  commands+=(--prepare true -n omega
             "env OMEGA_CONFIG_FILE=$omega_conf REQUEST_METHOD=GET 'QUERY_STRING=$query_string' $omega_cgi")
  json=$work/cgi/${kind// /-}.json
  echo "== $kind '$text': lists ${listed[sqlite,$kind]} (load $(loadavg))"
  # A search of seconds gets three runs after one unmeasured.
  counts=(--warmup 3 --min-runs 10 --max-runs "$runs")
  awk -v s="$slowest" 'BEGIN { exit !(s > 2) }' && counts=(--warmup 1 --runs 3)
  awk -v s="$slowest" 'BEGIN { exit !(s > 20) }' && counts=(--runs 2)
  hyperfine -N "${counts[@]}" --export-json "$json" "${commands[@]}" \
    >"${json%.json}.hyperfine" 2>&1 || { cat "${json%.json}.hyperfine"; exit 1; }
  for n in "${!variants[@]}"; do
    ms[${variants[n]},$kind]=$(median_ms "$json" "$n")
  done
  omega_ms[$kind]=$(median_ms "$json" "${#variants[@]}")
  search_load[$kind]=$(loadavg)
  echo "   sqlite ${ms[sqlite,$kind]} ms, socket ${ms[socket,$kind]}, tcp ${ms[tcp,$kind]}," \
       "pgbouncer ${ms[pooler,$kind]}, omega ${omega_ms[$kind]}"
done
sql "SELECT calls, round(total_exec_time) AS total_ms, round(mean_exec_time::numeric, 3) AS mean_ms, rows,
            left(regexp_replace(query, '\s+', ' ', 'g'), 110)
     FROM pg_stat_statements ORDER BY total_exec_time DESC LIMIT 12" >"$work/statements/searches.txt" || true

# --- report -----------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "n/a" }'; }
verdict() { awk -v r="$1" -v aim="$2" 'BEGIN { if (r == "n/a") print "-"; else print (r <= aim ? "met" : "MISSED") }'; }
echo
echo "corpus: $corpus_files files, $(mb "$corpus_bytes") MB from $(tr '\n' ',' <<<"$corpus_id" | sed 's/,$//; s/,/, /g')"
echo "machine: $(nproc) processors; load average 1/5/15 min now $(loadavg); warm page cache; $(date -u '+%F %H:%M UTC')"
echo "server: PostgreSQL 15, fsync ${fsync:+off}${fsync:-on}, on this machine; pgbouncer in transaction pooling"
echo
r=$(ratio "${build_s[server]}" "${build_s[sqlite]}")
printf '%-28s %10s %10s %7s %-6s %-7s %s\n' "full build" "SQLite s" "server s" "ratio" "aim" "verdict" "load 1/5/15"
printf '%-28s %10s %10s %7s %-6s %-7s %s\n' "$(mb "$corpus_bytes") MB, ${pairs[sqlite]} pairs" \
  "${build_s[sqlite]}" "${build_s[server]}" "$r" "<= 2" "$(verdict "$r" 2)" "$build_load"
echo "  (server: ${pairs[server]} pairs, ${documents[server]} documents; SQLite: ${documents[sqlite]} documents;" \
     "peak memory of the last runs: SQLite ${rss[sqlite]} MB, server ${rss[server]} MB)"
echo
echo "searches on $searched_on, hyperfine medians of the whole process, ms:"
printf '%-24s %8s %8s %8s %8s %8s  %-12s %-12s %-12s %s\n' "kind" "SQLite" "socket" "TCP" "pgbounc" "omega" \
  "pgb/SQLite" "worst/omega" "${settings[*]:+set/socket}" "load 1/5/15"
for entry in "${searches[@]}"; do
  IFS='|' read -r kind _ <<<"$entry"
  worst=$(printf '%s\n' "${ms[socket,$kind]}" "${ms[tcp,$kind]}" "${ms[pooler,$kind]}" | sort -g | tail -1)
  r1=$(ratio "${ms[pooler,$kind]}" "${ms[sqlite,$kind]}") r2=$(ratio "$worst" "${omega_ms[$kind]}")
  differs=""
  for v in "${variants[@]:1}"; do
    [[ ${same[$v,$kind]} == same ]] || differs+=" $v page DIFFERS"
  done
  with_set=""
  ((${#settings[@]} == 0)) || with_set="${ms[set,$kind]} ($(ratio "${ms[set,$kind]}" "${ms[socket,$kind]}"))"
  printf '%-24s %8s %8s %8s %8s %8s  %-12s %-12s %-12s %s%s\n' "$kind" "${ms[sqlite,$kind]}" "${ms[socket,$kind]}" \
    "${ms[tcp,$kind]}" "${ms[pooler,$kind]}" "${omega_ms[$kind]}" "$r1 $(verdict "$r1" 2)" \
    "$r2 $(verdict "$r2" 2)" "$with_set" "${search_load[$kind]}" "$differs"
done
echo "aims: pgbouncer <= 2 x SQLite; every server kind (worst of socket, TCP, pgbouncer) <= 2 x omega."
((${#settings[@]} == 0)) || echo "set: over the socket on a copy of the database with ${settings[*]} (ms, and against socket)"
echo "pages: $work/cgi/ (a server's page that is not byte for byte the SQLite one is marked DIFFERS)"
echo "pg_stat_statements, top by total time: $work/statements/full-build.txt (last build), searches.txt"
echo
echo "== where the server's time goes in the searches (pg_stat_statements)"
head -8 "$work/statements/searches.txt" || true

if ((perf)); then
  mkdir -p "$work/perf"
  # The server's log is in the cluster's folder; auto_explain writes the
  # analyzed plan of every statement of a new session that takes 20 ms or more.
  server_log=$(sed -n 's/^host=\([^ ]*\) .*/\1/p' <<<"${pg[admin]}")/server.log
  # (The module's settings are known to a session that loaded it.)
  psql "${pg[admin]}" -qXtA -v ON_ERROR_STOP=1 -c "LOAD 'auto_explain'" \
    -c "ALTER SYSTEM SET session_preload_libraries = 'auto_explain'" \
    -c "ALTER SYSTEM SET auto_explain.log_min_duration = '20ms'" \
    -c "ALTER SYSTEM SET auto_explain.log_analyze = on" -c "ALTER SYSTEM SET auto_explain.log_buffers = on" >/dev/null
  sql "SELECT pg_reload_conf()" >/dev/null
  for entry in "${searches[@]}"; do
    IFS='|' read -r kind text _ <<<"$entry"
    worst=$(printf '%s\n' "${ms[socket,$kind]}" "${ms[tcp,$kind]}" "${ms[pooler,$kind]}" | sort -g | tail -1)
    [[ $(verdict "$(ratio "${ms[pooler,$kind]}" "${ms[sqlite,$kind]}")" 2) == MISSED ||
       $(verdict "$(ratio "$worst" "${omega_ms[$kind]}")" 2) == MISSED ]] || continue
    name=${kind// /-}
    from=$(($(wc -l <"$server_log") + 1))
    QUORVEL_REGISTRY=$work/socket/registry "$cgi" "$work/cgi/socket-$name.ini"
    tail -n +"$from" "$server_log" | grep -v 'LOG:  duration: [0-9.]* ms  statement:' >"$work/perf/$name.plan.txt" || true
    echo "== the server's plans for $kind (over the socket): $work/perf/$name.plan.txt"
    grep -E 'duration|Query Text|actual time' "$work/perf/$name.plan.txt" | cut -c1-170 | head -24 || true
    data=$work/perf/$name.data
    count=$(awk -v ms="${ms[pooler,$kind]}" 'BEGIN { n = int(2000 / ms); print (n < 3 ? 3 : (n > 200 ? 200 : n)) }')
    QUORVEL_REGISTRY=$work/pooler/registry perf record -e cpu-clock -F 2000 -g -o "$data" -- \
      bash -c 'for ((i = 0; i < $1; ++i)); do "$2" "$3"; done' _ "$count" "$cgi" "$work/cgi/pooler-$name.ini" \
      >/dev/null 2>&1 || true
    echo "== where CGIQuorvel's own time goes: $kind through pgbouncer, $count runs (perf report -i $data)"
    perf report -i "$data" --stdio --no-children -g none --sort dso,symbol 2>/dev/null |
      grep -E '^ +[0-9]' | cut -c1-150 | head -12 || true
  done
fi
