# Sourced: start_xvfb WxHxD starts an X server of its own on a display it picks and tells
# (xvfb-run's pick races with other servers starting at the same moment), kept up between its
# clients' runs (a server that resets as its last client leaves refuses the next one meanwhile);
# sets `xvfb` to its process and exports DISPLAY. The caller's trap kills "$xvfb".
start_xvfb() {
  local told display
  told=$(mktemp)
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$1" 3>"$told" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 300); do [ -s "$told" ] && break; sleep 0.1; done
  display=$(head -n 1 "$told")
  rm -f "$told"
  [ -n "$display" ] || { echo "the X server never started"; exit 1; }
  export DISPLAY=":$display"
}
