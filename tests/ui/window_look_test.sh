#!/usr/bin/env bash
# Starts the program in a fresh X server, takes a screenshot and has it looked at; then again at
# twice the scale, as on a HiDPI screen.
# Usage: window_look_test.sh PROGRAM CHECKER SCREENSHOT.png LOG
set -euo pipefail
program=$1 checker=$2 shot=$3 log=$4

# An X server of its own, with room for the window at twice its size.
pid= xvfb=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
source "$(dirname "$0")/xvfb.sh"
start_xvfb 800x600x24
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR

# The window's place and size as the X server knows it: "left top width height".
geometry() {
  xwininfo -name korvane 2>/dev/null |
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$NF} /Height:/ {h=$NF}
         END {if (w) print x, y, w, h}'
}

# Starts the program at SCALE with the ARGUMENTS, and waits, up to thirty seconds, for its window to
# show and be drawn as the checker expects it (CHECK: "" or "ready"): a loaded machine takes
# its time.
start() {
  local scale=$1 check=$2
  shift 2
  QT_SCALE_FACTOR=$scale "$program" "$@" &
  pid=$!
  for _ in $(seq 300); do
    if place=$(geometry) && [ -n "$place" ]; then
      import -window root "$shot"
      # shellcheck disable=SC2086  # four numbers
      "$checker" "$shot" $place "$scale" $check >/dev/null && break
    fi
    sleep 0.1
  done
  place=$(geometry)
  [ -n "$place" ] || { echo "the window never showed"; exit 1; }
  echo "window at $place, scale $scale"
}

stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  for _ in $(seq 50); do [ -z "$(geometry)" ] && return; sleep 0.1; done
}

start 1 ""
# The title bar offers no control: the Motif hints' functions leave out close (0x20), maximise
# (0x10), minimise (0x8) and "all" (0x1); and the size hints pin the size.
hints=$(xprop -name korvane _MOTIF_WM_HINTS WM_NORMAL_HINTS)
echo "$hints"
functions=$(echo "$hints" | sed -n 's/^_MOTIF_WM_HINTS.*= *[^,]*, *\([^,]*\),.*/\1/p')
[ -n "$functions" ] && (( (functions & 0x39) == 0 )) || { echo "FAILED: the title bar offers controls"; exit 1; }
for bound in minimum maximum; do
  # A here-string, not a pipe: grep -q leaving early would fail the echo under pipefail.
  grep -q "program specified $bound size: 345 by 169" <<< "$hints" || { echo "FAILED: no fixed $bound size"; exit 1; }
done
import -window root "$shot"
# shellcheck disable=SC2086
"$checker" "$shot" $place 1
stop

start 2 ""
import -window root "${shot%.png}@2x.png"
# shellcheck disable=SC2086
"$checker" "${shot%.png}@2x.png" $place 2
stop

# Opened from a file manager, with a log: both files chosen, ready to convert.
start 1 ready "$log"
import -window root "${shot%.png}-log.png"
# shellcheck disable=SC2086
"$checker" "${shot%.png}-log.png" $place 1 ready
