#!/usr/bin/env bash
# A check of the server store's benchmark tools, run by CTest:
#   pg_bench_test.sh BIN   (the folder holding corpus_gen, cut_floor,
#                           web_load_index and pg_cluster)
# web_load_index fills a server store of a pg_cluster with the rows it
# writes into a file (every pair, every inhoud row), the web role reads
# them, and "renew" leaves an empty database; the cluster's folder is gone
# once its input closes.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'pg_cluster_stop; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/pg_cluster.sh"

"$bin/corpus_gen" --out "$work/site" --seed 3 --files 60 --bytes 300000 >/dev/null
"$bin/cut_floor" --ext htm,html,txt --http http://own.example/ --pairs "$work/pairs" "$work/site" >/dev/null
"$bin/web_load_index" "$work/pairs" "$work/Quorvel.mdb" "$work/site" >/dev/null
pg_cluster_start --no-fsync
folder=$(sed -n 's/^host=\([^ ]*\) .*/\1/p' <<<"${pg[admin]}")
[[ -d $folder ]] || fail "no cluster folder in ${pg[admin]}"
"$bin/web_load_index" "$work/pairs" "${pg[indexer]}" "$work/site" >/dev/null

rows='SELECT woord, bestand FROM "index" ORDER BY 1, 2'
documents='SELECT bestand, grootte FROM inhoud ORDER BY 1'
sqlite3 -separator '|' "$work/Quorvel.mdb" "$rows" >"$work/file.pairs"
sqlite3 -separator '|' "$work/Quorvel.mdb" "$documents" >"$work/file.documents"
# The web role's address as a web server's CGIQuorvel gets it.
web_psql() { psql "${pg[web]}" -qXtA -F '|' -c "$1"; }
web_psql "$rows" | LC_ALL=C sort >"$work/server.pairs"
web_psql "$documents" | LC_ALL=C sort >"$work/server.documents"
LC_ALL=C sort -o "$work/file.pairs" "$work/file.pairs"
LC_ALL=C sort -o "$work/file.documents" "$work/file.documents"
[[ $(wc -l <"$work/file.pairs") -gt 1000 ]] || fail "the file holds too few pairs to compare"
cmp -s "$work/file.pairs" "$work/server.pairs" || fail "the server's pairs differ from the file's"
cmp -s "$work/file.documents" "$work/server.documents" || fail "the server's inhoud rows differ from the file's"
# Rows of a second fill would double the pairs: the store must refuse it.
! "$bin/web_load_index" "$work/pairs" "${pg[indexer]}" "$work/site" >/dev/null 2>&1 ||
  fail "a second fill into the same server store was taken"

pg_cluster_renew
[[ -z $(psql "${pg[admin]}" -qXtA -c "SELECT relname FROM pg_class WHERE relname = 'pairs'") ]] ||
  fail "renew left the tables"
pg_cluster_stop
[[ ! -e $folder ]] || fail "the cluster's folder $folder is left after it stopped"
echo "ok"
