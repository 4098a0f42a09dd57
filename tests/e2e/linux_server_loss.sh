#!/usr/bin/env bash
# The sound server killed during a capture: the dialog stays responsive without spinning, "Stop"
# works, and once the server is back "Sample" captures again.
source "$(dirname "$0")/lib.sh"
program=${1:?usage: linux_server_loss.sh SOUNDGLASS}
start_display
start_sound_server

launch "$work/out.log" env SOUNDGLASS_WAVE_STATS=1 SOUNDGLASS_LOG_BOXES=1 "$program"
press "$window" "$sample_x" "$button_y"
sleep 1
kill -KILL "$(cat "$work/sound/server.pid")"
sleep 1

cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
before=$(cpu_ticks)
sleep 2
after=$(cpu_ticks)
# Clock ticks are 1/100 s: under a quarter of a core over the two seconds.
check "no busy loop after the server died ($((after - before)) ticks in 2 s)" test $((after - before)) -lt 50
check "the program is still running" kill -0 "$pid"

press "$window" "$stop_x" "$button_y"
check "Stop closes the device" wait_for "^wave-in:" "$work/out.log" 5
check "the window still answers" xdotool getwindowname "$window"

"$e2e_root/scripts/sound-server-stop" "$work/sound"
eval "$("$e2e_root/scripts/sound-server-start" "$work/sound")"
play_tone playback 10 sine 440 vol 0.5
press "$window" "$sample_x" "$button_y"
sleep 2
press "$window" "$stop_x" "$button_y"
for i in $(seq 1 50); do [ "$(grep -c '^wave-in:' "$work/out.log")" -ge 2 ] && break; sleep 0.1; done
second=$(grep '^wave-in:' "$work/out.log" | sed -n 2p)
echo "second capture: $second"
buffers=$(sed -n 's/^wave-in: \([0-9]*\) buffers.*/\1/p' <<<"$second")
check "the second capture received buffers (${buffers:-none})" test "${buffers:-0}" -gt 300
check "no error box came up" bash -c "! grep -q '^message box:' '$work/out.log'"

close_dialog
finish
