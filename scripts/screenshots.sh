#!/usr/bin/env bash
# Opens every window of the desktop program on a virtual X display with a
# window manager (Xvfb + openbox) and saves a picture of the whole screen for
# each into OUT_DIR. Usage: scripts/screenshots.sh BUILD_DIR OUT_DIR
# Exits 77 (a skipped test for CTest) when Xvfb or openbox is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$2
mkdir -p "$out"
command -v Xvfb >/dev/null && command -v openbox >/dev/null || {
  echo "Xvfb or openbox missing (scripts/install-deps.sh test)" >&2; exit 77; }

work=$(mktemp -d)
cleanup() {
  [[ -n ${wm:-} ]] && kill "$wm" 2>/dev/null || true
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# wait_for_line FILE PID: waits until FILE holds a whole line, as long as PID
# lives (at most a minute); fails otherwise.
wait_for_line() {
  local tries
  for ((tries = 0; tries < 600; ++tries)); do
    [[ -s $1 && $(tail -c1 "$1") == "" ]] && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# A display nobody uses, from :99 up (away from the usual :0), claimed by
# Xvfb itself: it takes the display's lock file or ends at once, and writes
# the number (-displayfd) once it can be connected to. Two of these scripts
# started at once (two test suites on one machine) so never share a screen.
xvfb=""
for ((display = 99; display < 199; ++display)); do
  : >"$work/display"
  Xvfb ":$display" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$work/display" >"$work/Xvfb.log" 2>&1 &
  xvfb=$!
  if wait_for_line "$work/display" "$xvfb"; then break; fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[[ -n $xvfb ]] || { echo "Xvfb did not start:" >&2; cat "$work/Xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
# The windows are opened once openbox manages the screen: it runs its
# startup command then, however long a loaded machine takes to get there.
HOME="$work" openbox --sm-disable --startup "sh -c 'echo up >$work/managing'" \
  >"$work/openbox.log" 2>&1 &
wm=$!
wait_for_line "$work/managing" "$wm" ||
  { echo "openbox did not start:" >&2; cat "$work/openbox.log" >&2; exit 1; }

QT_QPA_PLATFORM=xcb QUORVEL_SCREENSHOT_DIR="$out" \
  "$build/bin/indexer_tests" --gtest_filter='DesktopScreenshotsTest.*'
ls "$out"/*.png
