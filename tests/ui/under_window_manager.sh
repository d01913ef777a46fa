#!/usr/bin/env bash
# Runs a window test on a real X server under a window manager (openbox), which places, focuses
# and minimises windows as a desktop does.
# Usage: under_window_manager.sh TEST [ARGUMENTS...]
set -euo pipefail
command -v openbox >/dev/null || { echo "openbox is not installed (tools/install-deps test)"; exit 1; }
xvfb= wm=
trap '[ -z "$wm" ] || kill "$wm" 2>/dev/null || true; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
source "$(dirname "$0")/xvfb.sh"
start_xvfb 1920x1200x24
export QT_QPA_PLATFORM=xcb
# In the sanitizer build: libdbus's own buffer is not the program's leak.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset WAYLAND_DISPLAY
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
"$@"
