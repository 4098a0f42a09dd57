# Shared by the end-to-end scripts: a private work folder, Xvfb and sound server helpers that
# are stopped on exit whatever happens, window lookup, screenshots and pixel checks.
set -euo pipefail
e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$e2e_root/scripts/lib/xvfb.sh"

work=$(mktemp -d /tmp/soundglass-e2e.XXXXXX)
chmod 700 "$work"
failures=0
cleanups=()

on_exit() {
  local status=$?
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
  if [ "$status" -ne 0 ] || [ "$failures" -ne 0 ]; then
    echo "e2e: work folder kept for inspection: $work"
  else
    rm -rf "$work"
  fi
}
trap on_exit EXIT

start_display() {
  xvfb_start "$work/x"
  cleanups+=("xvfb_stop '$work/x'")
}

start_sound_server() {
  eval "$("$e2e_root/scripts/sound-server-start" "$work/sound")"
  cleanups+=("'$e2e_root/scripts/sound-server-stop' '$work/sound'")
}

check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

finish() {
  [ "$failures" -eq 0 ] || { echo "e2e: $failures check(s) failed"; exit 1; }
}

# wait_window NAME [SECONDS]: prints the id of the visible window with that name.
wait_window() {
  local name=$1 seconds=${2:-20} id=""
  local deadline=$((SECONDS + seconds))
  while [ $SECONDS -lt $deadline ]; do
    id=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# window_origin ID: "X Y" of the window's client area on the screen.
window_origin() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'
}

# pixel FILE X Y: the colour there as "R,G,B".
pixel() {
  convert "$1" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)],%[fx:int(255*p{'"$2"','"$3"'}.g)],%[fx:int(255*p{'"$2"','"$3"'}.b)]' info:
}

# wait_exit PID SECONDS: waits for a background job; its exit code, or 124 on time-out.
wait_exit() {
  local pid=$1 seconds=$2
  local deadline=$((SECONDS + seconds))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && { kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; return 124; }
    sleep 0.1
  done
  local code=0
  wait "$pid" || code=$?
  return "$code"
}

# Dialog units to client pixels at base units 6 x 13.
dux() { echo $(( ($1 * 6 + 2) / 4 )); }
duy() { echo $(( ($1 * 13 + 4) / 8 )); }

# press WINDOW X Y: a click at client pixels of the window.
press() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# play_tone SINK SECONDS SOX_SYNTH...: plays a test signal into a sink in the background.
play_tone() {
  local sink=$1 seconds=$2
  shift 2
  (sox -D -q -n -r 44100 -c 2 -b 16 -e signed -t raw - synth "$seconds" "$@" |
     pacat -d "$sink" --format=s16le --rate=44100 --channels=2 --latency-msec=20) >/dev/null 2>&1 &
  local player=$!
  cleanups+=("pkill -P $player 2>/dev/null; kill $player 2>/dev/null")
}

# launch LOG COMMAND...: starts the program in the background ($pid) and waits for its
# dialog ($window); the program is killed on exit should it still run.
launch() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  pid=$!
  cleanups+=("kill -KILL $pid 2>/dev/null")
  window=$(wait_window Soundglass 40) || { echo "FAILED: no dialog appeared"; cat "$log"; exit 1; }
  sleep 0.5
}

# close_dialog: Alt+F4 to the dialog; checks that the program ends with exit code 0.
close_dialog() {
  xdotool windowfocus --sync "$window"
  sleep 0.2
  xdotool key alt+F4
  local code=0
  wait_exit "$pid" 20 || code=$?
  check "Alt+F4 ends the program with exit code 0 (was $code)" test "$code" -eq 0
}

# Client pixels of the dialog's buttons.
sample_x=$(( $(dux 15) + $(dux 25) )); button_y=$(( $(duy 133) + $(duy 7) ))
stop_x=$(( $(dux 80) + $(dux 25) ))

# other_window PID MAIN: a visible window of the process other than MAIN (a message box).
other_window() {
  xdotool search --onlyvisible --pid "$1" 2>/dev/null | grep -v -x "$2" | head -n1 || true
}

# wait_for TEXT FILE SECONDS
wait_for() {
  local deadline=$((SECONDS + $3))
  while [ $SECONDS -lt $deadline ]; do
    grep -q -- "$1" "$2" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# black_count FILE X Y W H: pure black pixels in that rectangle of the screenshot.
black_count() {
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage txt:- | grep -c '#000000' || true
}

# stat_field LINE NAME: a number from a "wave-in:" statistics line.
stat_field() {
  case "$2" in
    buffers) sed -n 's/^wave-in: \([0-9]*\) buffers.*/\1/p' <<<"$1" ;;
    rate) sed -n 's/.*(\([0-9.]*\) a second).*/\1/p' <<<"$1" ;;
    dropped) sed -n 's/.*, \([0-9]*\) frames dropped.*/\1/p' <<<"$1" ;;
    copies) sed -n 's/.*; \([0-9]*\) window copies.*/\1/p' <<<"$1" ;;
    levels) sed -n 's/.*, \([0-9]*\) horizontal.*/\1/p' <<<"$1" ;;
  esac
}
