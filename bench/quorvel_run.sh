# Sourced by the benchmark scripts: timing a command, and one unattended
# Quorvel run timed without its prescribed pauses (bench/README.md).
#
# The caller sets these before calling:
#   work       folder for the timing files and the run's output
#   quorvel    the Quorvel program; log: its log file (beside it, Quorvel.LOG)
#   registry   folder of the registry store the run reads (QUORVEL_REGISTRY)
#   database   folder of the index database, or a PostgreSQL server's
#              address (the `database` option)
#   own, ext   the `http` and `goahead` options
#   timeout_s  seconds one run may take before it is stopped
#   extra_options  (optional) more option lines for the registry file

# measure CMD...: runs CMD under /usr/bin/time; sets wall (s, from the clock
# around it), rss_mb (peak resident set) and cpu (user + system s).
measure() {
  local tv=$work/time.txt t0 t1 status=0
  t0=$(date +%s%N)
  /usr/bin/time -v -o "$tv" "$@" || status=$?
  t1=$(date +%s%N)
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  rss_mb=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$tv")
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$tv")
  return $status
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
maximum() { printf '%s\n' "$@" | sort -g | tail -1; }

# write_registry TABLE TEXT_FOLDER: the options of an unattended run.
write_registry() {
  local path
  for path in "$database" "$2"; do
    [[ $path != *[\\\"]* ]] || { echo "a path with \\ or \" cannot go into the registry file: $path" >&2; exit 1; }
  done
  # A folder's value ends in "/"; a server's address stands as it is.
  local option=$database/
  [[ $database != postgres*://* ]] || option=$database
  mkdir -p "$registry"
  cat >"$registry/HKEY_CURRENT_USER.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\TORVAK\\Quorvel\\options]
"database"="$option"
"text"="$2/"
"http"="$own"
"goahead"="$ext"
"nofiles"=""
"subdir"="-1"
"html"="0"
"table"="$1"
EOF
  # extra_options (optional): more "name"="value" lines, e.g. "letters"="unicode".
  [[ -z ${extra_options:-} ]] || printf '%s\n' "$extra_options" >>"$registry/HKEY_CURRENT_USER.reg"
}

# elapsed_s FILE: the wall clock time /usr/bin/time -v wrote into FILE, s.
elapsed_s() {
  sed -n 's/.*Elapsed (wall clock) time.*: //p' "$1" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; printf "%.2f", s }'
}

# quorvel_run TABLE TEXT_FOLDER: one unattended run; sets wall, rss_mb, cpu,
# read_mb (what the process read through read calls: /proc/PID/io rchar),
# log_s (the run's own elapsed time from its log line, in whole seconds) and
# run_s (the run's own time, measured: see below; "" when it cannot be told).
# Returns 1 when the run wrote no timing line.
#
# run_s: the run starts at Go, when the process wakes from the five-second
# pause after start-up, and ends when FinishRun writes the log line, 0.5 s
# of prescribed pause after the run's work. So the poller records every
# moment the process's CPU ticks or read calls change after at least 2.5 s
# without a change; Go is the last such moment before the log was written
# (its mtime), and run_s = log mtime - Go - 0.5 s, to about 20 ms.
quorvel_run() {
  write_registry "$1" "$2"
  local tv=$work/time.txt before=0 tpid qpid="" rchar=0 now last="" last_change wakes=() tick
  local -a stat
  [[ -f $log ]] && before=$(wc -l <"$log")
  (
    export QUORVEL_REGISTRY=$registry QT_QPA_PLATFORM=offscreen
    exec /usr/bin/time -v -o "$tv" timeout "$timeout_s" "$quorvel"
  ) >>"$work/quorvel.out" 2>&1 &
  tpid=$!
  last_change=$EPOCHREALTIME
  # time -> timeout -> Quorvel. rchar only grows, and the run ends with a
  # pause of seconds, so the last sample holds all that the run read.
  exec {tick}<> <(:)  # read -t on it sleeps without starting a process
  while kill -0 "$tpid" 2>/dev/null; do
    if [[ -z $qpid ]]; then
      qpid=$(pgrep -P "$(pgrep -P "$tpid" | head -1)" 2>/dev/null | head -1 || true)
    fi
    if [[ -n $qpid ]] && { read -ra stat <"/proc/$qpid/stat"; } 2>/dev/null; then
      local key value syscr=""
      while read -r key value; do
        case $key in
          rchar:) rchar=$value ;;
          syscr:) syscr=$value ;;
        esac
      done 2>/dev/null <"/proc/$qpid/io" || true
      now=$EPOCHREALTIME
      local signature="${stat[13]}:${stat[14]}:$syscr"
      if [[ $signature != "$last" ]]; then
        if [[ -n $last ]] && awk -v a="$last_change" -v b="$now" 'BEGIN { exit !(b - a >= 2.5) }'; then
          wakes+=("$now")
        fi
        last=$signature last_change=$now
      fi
    fi
    read -rt 0.01 -u "$tick" || true
  done
  exec {tick}<&-
  wait "$tpid" || true
  wall=$(elapsed_s "$tv")
  rss_mb=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$tv")
  cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$tv")
  read_mb=$(awk -v r="$rchar" 'BEGIN { printf "%.1f", r / 1e6 }')
  local line
  line=$(tail -n +"$((before + 1))" "$log" 2>/dev/null | grep 'Time slipped away' | tail -1 || true)
  log_s="" run_s=""
  [[ -n $line ]] || return 1
  log_s=$(sed -n 's/.*Ended after \([0-9]*\):\([0-9]*\):\([0-9]*\).*/\1 \2 \3/p' <<<"$line" |
    awk '{ print $1 * 3600 + $2 * 60 + $3 }')
  local logged
  logged=$(stat -c %.6Y "$log")
  run_s=$(printf '%s\n' "${wakes[@]}" | awk -v end="$logged" '
    $1 < end { go = $1 } END { if (go != "") { r = end - go - 0.5; printf "%.3f", r < 0 ? 0 : r } }')
}

# urlencode TEXT: TEXT as a form value (a space is "+").
urlencode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote_plus(sys.argv[1]))' "$1"; }

# median_ms FILE N [DIGITS]: the median of result N of hyperfine's JSON export
# FILE, in milliseconds, with DIGITS decimals (default 1).
median_ms() { python3 -c 'import json, sys
print("%.*f" % (int(sys.argv[3]), 1000 * json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"]))' "$1" "$2" "${3:-1}"; }
