#!/usr/bin/env bash
# Capture over a private sound server: "Sample" makes the playback mix the recording source and
# buffers arrive at about 344.5 a second with nothing dropped; "Stop" makes the microphone the
# source again. With no server reachable, "Sample" shows the recording-source error box and the
# dialog goes on working.
source "$(dirname "$0")/lib.sh"
program=${1:?usage: linux_capture.sh SOUNDGLASS}
seconds=${CAPTURE_SECONDS:-10}
start_display
start_sound_server
play_tone playback $((seconds + 10)) sine 1000 vol 0.5

check "the microphone is the source before the start" test "$(pactl get-default-source)" = mic
launch "$work/out.log" env SOUNDGLASS_WAVE_STATS=1 "$program"
press "$window" "$sample_x" "$button_y"
wait_for "^Open" "$work/out.log" 5 || true
sleep 0.3
check "Sample makes playback.monitor the default source" test "$(pactl get-default-source)" = playback.monitor
check "the device's open notice is traced" grep -q "^Open $" "$work/out.log"
sleep "$seconds"
press "$window" "$stop_x" "$button_y"
wait_for "^wave-in:" "$work/out.log" 5 || true
sleep 0.3
check "Stop makes mic the default source" test "$(pactl get-default-source)" = mic
check "the close notice is traced" grep -q "^Close $" "$work/out.log"
stats=$(grep '^wave-in:' "$work/out.log" | head -n1)
echo "measured: $stats"
rate=$(sed -n 's/.*(\([0-9.]*\) a second).*/\1/p' <<<"$stats")
dropped=$(sed -n 's/.*, \([0-9]*\) frames dropped.*/\1/p' <<<"$stats")
check "about 344.5 buffers a second (was $rate)" awk -v r="${rate:-0}" 'BEGIN { exit !(r > 330 && r < 360) }'
check "no frame dropped (was $dropped)" test "${dropped:-1}" -eq 0

close_dialog

# No server reachable.
launch "$work/noserver.log" env PULSE_SERVER="unix:$work/nowhere" SOUNDGLASS_LOG_BOXES=1 "$program"
press "$window" "$sample_x" "$button_y"
check "the error box is shown" wait_for "message box: Error unable to set recording WAVEOUT device$" "$work/noserver.log" 5
box=""
for i in $(seq 1 50); do box=$(other_window "$pid" "$window"); [ -n "$box" ] && break; sleep 0.1; done
check "the box is a window of its own" test -n "$box"
# While the box is up the dialog still takes clicks: Stop is handled (and does nothing).
press "$window" "$stop_x" "$button_y"
sleep 0.3
check "the dialog is still responsive" kill -0 "$pid"
if [ -n "$box" ]; then
  xdotool windowfocus --sync "$box"
  xdotool key Return
fi
sleep 0.5
check "the box is gone after Return" test -z "$(other_window "$pid" "$window")"
close_dialog
finish
