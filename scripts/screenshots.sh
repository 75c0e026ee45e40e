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

# A display number nobody uses yet.
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
work=$(mktemp -d)
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  [[ -n ${wm:-} ]] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
export DISPLAY=":$display"
HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
sleep 1

QT_QPA_PLATFORM=xcb QUORVEL_SCREENSHOT_DIR="$out" \
  "$build/bin/indexer_tests" --gtest_filter='DesktopScreenshotsTest.*'
ls "$out"/*.png
