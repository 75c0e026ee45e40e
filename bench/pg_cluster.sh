# Sourced by the server store's benchmark scripts: a cluster of their own
# (bench/pg_cluster.cpp) kept while the script runs, stopped and removed
# when it ends, however it ends.
#
# The caller sets bin (the folder of the built pg_cluster) and work (where
# the cluster's output goes: $work/pg_cluster.log).

declare -A pg=()

# pg_cluster_start [pg_cluster's options]: starts it and fills pg with the
# addresses it prints (pg[indexer], pg[web], pg[web_tcp], pg[web_pooler],
# pg[web_standby], pg[admin], pg[admin_standby]).
pg_cluster_start() {
  local line
  coproc PG_CLUSTER { "$bin/pg_cluster" "$@" 2>>"$work/pg_cluster.log"; }
  pg_cluster_pid=$PG_CLUSTER_PID
  pg_cluster_in=${PG_CLUSTER[1]} pg_cluster_out=${PG_CLUSTER[0]}
  trap pg_cluster_stop EXIT
  while read -r -u "$pg_cluster_out" line; do
    [[ $line == ready ]] && return 0
    [[ $line == *=* ]] && pg[${line%%=*}]=${line#*=}
  done
  echo "the cluster did not start (see $work/pg_cluster.log):" >&2
  tail -20 "$work/pg_cluster.log" >&2
  exit 1
}

# pg_cluster_renew: the database dropped and made anew, empty.
pg_cluster_renew() {
  local answer
  echo renew >&"$pg_cluster_in"
  read -r -u "$pg_cluster_out" answer
  [[ $answer == renewed ]] || { echo "renewing the database failed: $answer" >&2; exit 1; }
}

# pg_cluster_stop: stops the cluster and waits until it is removed.
pg_cluster_stop() {
  [[ -n ${pg_cluster_pid:-} ]] || return 0
  exec {pg_cluster_in}>&-
  wait "$pg_cluster_pid" 2>/dev/null || true
  pg_cluster_pid=""
}
