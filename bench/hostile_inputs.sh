#!/usr/bin/env bash
# Memory and time of unattended runs on inputs a hostile site author or
# linked server can give (bench/README.md, "Hostile inputs").
#
# Usage: bench/hostile_inputs.sh [--quorvel PROGRAM] [CASE...]
#   --quorvel  the Quorvel program to measure (default build/bin/Quorvel)
#   CASE       sparse (a sparse 6 GiB document without a line end),
#              oneline (a 1 GiB text on one line), trickle (a linked server
#              that sends a byte every 5 s for 150 s), stream (a linked server
#              that sends new words without pause for 150 s); default all four
#
# Everything goes below work/hostile (ignored by git); the 1 GiB text is
# written there once and kept. Linked servers listen on loopback only, and
# the runs set privatelinks to -1 so that the link check fetches from them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
quorvel=$top/build/bin/Quorvel
cases=()
while (($#)); do
  case $1 in
    --quorvel) quorvel=$(realpath "${2:?}"); shift ;;
    sparse | oneline | trickle | stream) cases+=("$1") ;;
    *) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
  shift
done
((${#cases[@]})) || cases=(sparse oneline trickle stream)

work=$top/work/hostile
# The program runs from a copy, so its log file (beside it) is ours.
bin=$work/bin
mkdir -p "$work" "$bin"
cp "$quorvel" "$bin/Quorvel"
log=$bin/Quorvel.LOG

# run_case NAME DOCS HTML: one unattended full run on the folder DOCS;
# prints NAME, wall s, peak MB, the index rows of fetched pages, and the
# run's log lines.
run_case() {
  local name=$1 docs=$2 html=$3 db=$work/db-$1 registry=$work/registry-$1 tv=$work/time-$1.txt
  rm -rf "$db" "$registry"
  mkdir -p "$db" "$registry"
  cat >"$registry/HKEY_CURRENT_USER.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options]
"database"="$db/"
"text"="$docs/"
"http"="http://own.example/"
"goahead"="htm,html,txt"
"nofiles"=""
"subdir"="-1"
"html"="$html"
"table"="-1"
"privatelinks"="-1"
REG
  local before=0
  [[ -f $log ]] && before=$(wc -l <"$log")
  local t0 t1
  t0=$(date +%s%N)
  QUORVEL_REGISTRY=$registry QT_QPA_PLATFORM=offscreen \
    /usr/bin/time -v -o "$tv" timeout 900 "$bin/Quorvel" >"$work/out-$name.txt" 2>&1 || true
  t1=$(date +%s%N)
  local rss fetched
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$tv")
  fetched=$(sqlite3 "$db/Quorvel.mdb" "SELECT count(*) FROM index_rows WHERE substr(bestand, 1, 5) = 'http:'" 2>/dev/null || echo "?")
  printf '%-8s wall %7.1f s  peak %8s MB  fetched pairs %s\n' "$name" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) / 1e9 }')" "$rss" "$fetched"
  tail -n +"$((before + 1))" "$log" 2>/dev/null | sed 's/^/         log: /' || true
}

# serve MODE: starts a loopback server for the linked page; sets port and server_pid.
serve() {
  local ready=$work/port-$1
  rm -f "$ready"
  python3 - "$1" "$ready" <<'PY' &
import socket, sys, time
mode, ready = sys.argv[1], sys.argv[2]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
with open(ready, "w") as f:
    f.write(str(listener.getsockname()[1]))
while True:
    conn, _ = listener.accept()
    conn.recv(4096)
    end = time.monotonic() + 150
    trickle = b"slow words "
    n = 0
    try:
        while time.monotonic() < end:
            if mode == "trickle":
                conn.sendall(trickle[n % len(trickle):][:1])
                n += 1
                time.sleep(5)
            else:
                # New words without end: "qaaaaa qbaaaa ...", 64 KiB at a time.
                words = []
                for _ in range(9362):
                    w, k = b"q", n
                    for _ in range(5):
                        w += bytes([97 + k % 26])
                        k //= 26
                    words.append(w)
                    n += 1
                conn.sendall(b" ".join(words) + b" ")
    except OSError:
        pass
    conn.close()
PY
  server_pid=$!
  while [[ ! -s $ready ]]; do sleep 0.1; done
  port=$(cat "$ready")
}

for c in "${cases[@]}"; do
  docs=$work/docs-$c
  rm -rf "$docs"
  mkdir -p "$docs"
  case $c in
    sparse)
      truncate -s 6G "$docs/sparse.htm"
      run_case sparse "$docs" 0
      ;;
    oneline)
      if [[ ! -f $work/oneline.txt ]]; then
        python3 - "$work/oneline.txt" <<'PY'
import sys
chunk = b" ".join(b"w%s" % bytes([97 + i % 26, 97 + i // 26 % 26, 97 + i // 676 % 26])
                  for i in range(17576)) + b" "
with open(sys.argv[1], "wb") as f:
    left = 1 << 30
    while left > 0:
        f.write(chunk[:left])
        left -= len(chunk)
PY
      fi
      ln "$work/oneline.txt" "$docs/oneline.txt" 2>/dev/null || cp "$work/oneline.txt" "$docs/"
      run_case oneline "$docs" 0
      ;;
    trickle | stream)
      serve "$c"
      echo "page with a link: <a href=\"http://127.0.0.1:$port/page.htm\">" >"$docs/index.htm"
      run_case "$c" "$docs" 1
      kill "$server_pid" 2>/dev/null || true
      wait "$server_pid" 2>/dev/null || true
      ;;
  esac
  rm -rf "$docs"
done
