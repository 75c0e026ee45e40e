#!/usr/bin/env bash
# Load of the web search: requests per second and latency (median, p99) of
# POST searches through lighttpd with 16 clients on an index of at least
# five million pairs, at rest and while a Quorvel run writes to it
# (bench/README.md).
#
# Usage: bench/web_load.sh [--small] [--files N] [--mb N] [--clients N]
#                          [--seconds S] [--warmup S] [--worst [--timeout S]]
#                          [--server [--server-set NAME=VALUE]...]
#   --small       2,000 files, 20 MB (about a million pairs): a quick check
#   --files/--mb  size of the indexed corpus (default 12000 files, 120 MB)
#   --clients     concurrent clients (default 16)
#   --seconds     measured seconds of each phase (default 30), after
#   --warmup      seconds of load that are not measured (default 5)
#   --worst       instead of the load, the costliest requests of at most 1 MiB,
#                 one at a time, each killed past --timeout seconds (120)
#   --server      instead, while a run writes: one web server on the SQLite
#                 file against two on a PostgreSQL server store of its own
#                 (one reading the primary, one a streaming standby), and
#                 the standby's lag (bench/pg_web_load.py); --server-set: a
#                 setting of the server's database (ALTER DATABASE ... SET)
#
# Builds in Release into build-load-bench; everything it writes goes below
# work/web_load (ignored by git). The corpus, its pairs and the prepared index
# are kept for the next call with the same size (the index is made again
# when the layout of a new database changes); each measurement works on a
# copy of the index.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

files=12000 mb=120 clients=16 seconds=30 warmup=5 worst=0 timeout_s=120 server=0 server_set=()
usage() { sed -n '2,26p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while (($#)); do
  case $1 in
    --small) files=2000 mb=20 ;;
    --files) files=${2:?}; shift ;;
    --mb) mb=${2:?}; shift ;;
    --clients) clients=${2:?}; shift ;;
    --seconds) seconds=${2:?}; shift ;;
    --warmup) warmup=${2:?}; shift ;;
    --worst) worst=1 ;;
    --timeout) timeout_s=${2:?}; shift ;;
    --server) server=1 ;;
    --server-set) server_set+=(--set "${2:?}"); shift ;;
    *) usage ;;
  esac
  shift
done
[[ -x /usr/sbin/lighttpd ]] || "$top/scripts/install-deps.sh" test

build=$top/build-load-bench
work=$top/work/web_load
mkdir -p "$work"
# One at a time: two would share the index copy and slow each other down.
exec 9>"$work/.lock"
if ! flock -n 9; then
  echo "== another bench/web_load.sh is running; waiting for it to end"
  flock 9
fi
echo "== building (Release) into $build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" \
      --target corpus_gen cut_floor web_load_index Quorvel CGIQuorvel $( ((server)) && echo pg_cluster)
bin=$build/bin

# The site: `base` is in the prepared index, `incoming` (a quarter of its
# size, another seed) is what the writing run adds.
site=$work/site-n$files-${mb}mb
stamp=$site.summary  # beside the site, never inside: it would be indexed
# Made again when the generator or the floor's cutting changes, not for every
# change of the programs measured.
generator_id=$(sha256sum "$bin/corpus_gen" "$bin/cut_floor" | sha256sum)
index=$site.mdb pairs=$site.pairs
if [[ ! -f $stamp ]] || [[ $(sed -n 3p "$stamp") != "$generator_id" ]]; then
  echo "== generating $files files, $mb MB into $site/base, and a quarter of that into $site/incoming"
  rm -rf "$site" "$stamp" "$pairs" "$index" "$index-wal" "$index-shm" "$index.layout"
  mkdir -p "$site"
  "$bin/corpus_gen" --out "$site/base" --seed 1 --files "$files" --mb "$mb" >/dev/null
  "$bin/corpus_gen" --out "$site/incoming" --seed 2 --files $((files / 4)) \
                    --bytes $((mb * 250000)) >/dev/null
  printf '\n\n%s\n' "$generator_id" >"$stamp"
fi
if [[ ! -f $pairs ]]; then
  echo "== cutting $site/base into pairs"
  floor=$("$bin/cut_floor" --ext htm,html,txt --http http://own.example/ \
                           --pairs "$pairs" "$site/base")
  echo "   $floor"
  sed -i "1c\\$floor" "$stamp"
fi
# The index is made again when a new database gets another layout: a file of
# the old one would be searched as it is, or converted by the writing run
# while the clients measure.
probe=$work/layout-probe
rm -rf "$probe" && mkdir -p "$probe/folder" && : >"$probe/pairs"
"$bin/web_load_index" "$probe/pairs" "$probe/Quorvel.mdb" "$probe/folder" >/dev/null
layout_id=$(sqlite3 "$probe/Quorvel.mdb" .schema | sha256sum)
rm -rf "$probe"
if [[ ! -f $index.layout ]] || [[ $(cat "$index.layout") != "$layout_id" ]]; then
  echo "== loading the pairs into $index"
  rm -f "$index" "$index-wal" "$index-shm" "$index.layout"
  loaded=$("$bin/web_load_index" "$pairs" "$index" "$site/base")
  echo "   $loaded"
  sed -i "2c\\$loaded" "$stamp"
  echo "$layout_id" >"$index.layout"
fi
echo "   prepared index: $(sed -n 2p "$stamp")"
# Every measurement reads a warm page cache.
cat "$index" >/dev/null
find "$site" -type f -print0 | xargs -0 cat >/dev/null

if ((worst)); then
  exec /usr/bin/python3 -B "$top/bench/worst_request.py" --cgi "$bin/CGIQuorvel" \
      --index "$index" --site "$site/base" --work "$work/worst" --timeout "$timeout_s"
fi
if ((server)); then
  exec /usr/bin/python3 -B "$top/bench/pg_web_load.py" --cgi "$bin/CGIQuorvel" --quorvel "$bin/Quorvel" \
      --index "$index" --site "$site" --work "$work/server" --pairs "$pairs" \
      --load-index "$bin/web_load_index" --pg-cluster "$bin/pg_cluster" \
      --clients "$clients" --seconds "$seconds" --warmup "$warmup" "${server_set[@]}"
fi
/usr/bin/python3 -B "$top/bench/web_load.py" --cgi "$bin/CGIQuorvel" --quorvel "$bin/Quorvel" \
    --index "$index" --site "$site" --work "$work/run" \
    --clients "$clients" --seconds "$seconds" --warmup "$warmup"
