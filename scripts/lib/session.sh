# A private session for the demo (scripts/run) and the CPU comparison (bench/): a work folder,
# Xvfb and the sound server, a test signal and the program, all stopped on exit by PID.
set -euo pipefail
session_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$session_root/scripts/lib/xvfb.sh"

work=$(mktemp -d /tmp/soundglass-session.XXXXXX)
chmod 700 "$work"
cleanups=()

on_exit() {
  local status=$? i
  # A reader that stopped early (| head) would otherwise end the cleanups at their first word
  # of output, leaving the servers running: writes to it fail instead.
  trap '' PIPE
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
  if [ "$status" -ne 0 ]; then echo "session: work folder kept for inspection: $work"; else rm -rf "$work"; fi
}
trap on_exit EXIT

# start_display [NAME]: an X server of its own in $work/NAME ($work/x unless named), for a run
# that gives each client a server; DISPLAY names the one started last.
start_display() {
  local dir="$work/${1:-x}"
  xvfb_start "$dir"
  cleanups+=("xvfb_stop '$dir'")
}

# SOUND_SERVER=pipewire runs a private PipeWire and its PulseAudio server in place of PulseAudio.
start_sound_server() {
  local server=sound
  [ "${SOUND_SERVER:-pulseaudio}" = pipewire ] && server=pipewire
  eval "$("$session_root/scripts/$server-server-start" "$work/sound")"
  cleanups+=("'$session_root/scripts/$server-server-stop' '$work/sound'")
}

# play_tone SINK SECONDS SOX_SYNTH...: plays a test signal into a sink in the background.
play_tone() {
  local sink=$1 seconds=$2
  shift 2
  sox -D -q -n -r 44100 -c 2 -b 16 -e signed -t raw - synth "$seconds" "$@" 2>/dev/null |
    pacat -d "$sink" --format=s16le --rate=44100 --channels=2 --latency-msec=20 >/dev/null 2>&1 &
  cleanups+=("kill_child TERM $!")  # sox ends on the broken pipe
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

# launch LOG COMMAND...: starts the program in the background ($pid) and waits for its
# dialog ($window); the program is killed on exit should it still run.
launch() {
  local log=$1 i
  shift
  # A program just built is still dirty in the page cache, and its pages would count as the
  # process's private dirty memory.
  sync "$1" 2>/dev/null || true
  "$@" >"$log" 2>&1 &
  pid=$!
  cleanups+=("kill_child KILL $pid")
  window=""
  for i in $(seq 1 400); do
    window=$(xdotool search --onlyvisible --name '^Soundglass$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "session: no dialog appeared" >&2; cat "$log" >&2; return 1; }
  sleep 0.5
}

# window_origin: "X Y" of the dialog's client area on the screen.
window_origin() {
  xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}'
}

# Client pixels of the centre of each named control of the dialog template, read once.
declare -A control_at
while read -r id x y; do control_at[$id]="$x $y"; done < <(
  awk -F, '/^ *CONTROL / && $2 !~ /IDC_STATIC/ {
    gsub(/ /, "", $2); x = $(NF-3); y = $(NF-2); w = int($(NF-1) / 2); h = int($NF / 2)
    # Dialog units to pixels at base units 6 x 13, as the dialog manager rounds them.
    print $2, int((x * 6 + 2) / 4) + int((w * 6 + 2) / 4), int((y * 13 + 4) / 8) + int((h * 13 + 4) / 8) }' \
    "$session_root/app/soundglass.rc")

# press CONTROL: a click at the centre of a control of the dialog (IDC_SAMPLE, IDC_STOP).
press() {
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" ${control_at[$1]:?no such control} click 1
}

# set_divider 1|10: the Refresh Delay slider moved with the keyboard, as a user would: Sample has
# the focus after its click, the slider is two tab stops on, and End takes it to 10.
set_divider() {
  [ "$1" = 10 ] || return 0
  sleep 0.3
  local key
  for key in Tab Tab End; do xdotool key "$key"; sleep 0.1; done
}

# close_dialog: Alt+F4 to the dialog; fails unless the program ends with exit code 0 in 20 s.
close_dialog() {
  xdotool windowfocus --sync "$window"
  sleep 0.2
  xdotool key alt+F4
  local i code=0
  for i in $(seq 1 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { echo "session: the program did not end" >&2; return 1; }
  wait "$pid" || code=$?
  [ "$code" -eq 0 ] || { echo "session: the program ended with exit code $code" >&2; return 1; }
}

# What the benchmarks share once a capture runs.
# cpu_ticks PID: CPU ticks of the whole process (all its threads, live and ended).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# stop_capture PREFIX: presses Stop and waits up to 5 s for the program's line starting PREFIX
# (its statistics, written as a capture ends).
stop_capture() {
  press IDC_STOP
  wait_for "^$1" "$work/out.log" 5 || true
}

# end_program: Alt+F4 to the program, killed should it linger over 10 s.
end_program() {
  local i
  xdotool windowfocus --sync "$window" key alt+F4 || true
  for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
