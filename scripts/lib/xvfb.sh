source "$(dirname "${BASH_SOURCE[0]}")/children.sh"

# Private X server helpers, sourced by the scripts. Xvfb picks a free display itself, or takes
# SOUNDGLASS_DISPLAY (":81") when set, for runs kept to a range of their own; it listens
# on its unix socket only. Stops exactly the process it started.

# xvfb_start DIR: starts Xvfb, exports DISPLAY, writes DIR/xvfb.pid.
xvfb_start() {
  local dir=$1
  mkdir -p "$dir"
  rm -f "$dir/display"
  Xvfb ${SOUNDGLASS_DISPLAY:+"$SOUNDGLASS_DISPLAY"} -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  local i
  for i in $(seq 1 100); do
    [ -s "$dir/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$dir/display" ]; then
    echo "xvfb: the X server did not start (see $dir/xvfb.log)" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$dir/display")"
}

# xvfb_stop DIR
xvfb_stop() {
  local dir=$1
  [ -f "$dir/xvfb.pid" ] || return 0
  kill_child TERM "$(cat "$dir/xvfb.pid")"
  wait "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
  rm -f "$dir/xvfb.pid"
}

# screenshot FILE: the whole screen as PNG.
screenshot() {
  import -display "$DISPLAY" -window root "$1"
}
