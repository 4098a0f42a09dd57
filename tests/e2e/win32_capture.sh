#!/usr/bin/env bash
# soundglass.exe under Wine with a private sound server: Wine's mixers have no recording
# selector, so "Sample" shows the recording-source error box; after it, closing still works.
source "$(dirname "$0")/lib.sh"
bin=${1:?usage: win32_capture.sh WIN32_BUILD_DIR}
: "${WINEPREFIX:?a prepared WINEPREFIX is needed}"
export WINEDEBUG=-all,+msgbox
start_display
start_sound_server
cleanups+=("wineserver -k")

launch "$work/out.log" wine "$bin/soundglass.exe"
press "$window" "$sample_x" "$button_y"
check "the error box shows the recording-source text" \
  wait_for 'MSGBOX_OnInit L"Error unable to set recording WAVEOUT device\\n"' "$work/out.log" 10
box=""
for i in $(seq 1 50); do
  box=$(xdotool search --onlyvisible --name '^$' 2>/dev/null | while read -r w; do
          [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "" ] && xdotool getwindowgeometry "$w" >/dev/null 2>&1 &&
          [ "$w" != "$window" ] && echo "$w"; done | tail -n1)
  [ -n "$box" ] && break
  sleep 0.1
done
check "the box is a window of its own" test -n "$box"
if [ -n "$box" ]; then
  xdotool windowfocus --sync "$box"
  sleep 0.3
  xdotool key Return
  sleep 0.5
fi
close_dialog
finish
