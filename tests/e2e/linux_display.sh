#!/usr/bin/env bash
# What the dialog shows of a tone of 5.2 kHz (near bin 15, band 1) at half scale on the left
# channel alone, read from screenshots at the template's positions; and the slider at 10
# lowering the redraw rate ten-fold while the level meters keep theirs.
source "$(dirname "$0")/lib.sh"
program=${1:?usage: linux_display.sh SOUNDGLASS}
start_display
start_sound_server
play_tone playback 30 sine 5200 remix 1 0 vol 0.5

launch "$work/out.log" env SOUNDGLASS_WAVE_STATS=1 "$program"
read -r ox oy < <(window_origin "$window")
press "$window" "$sample_x" "$button_y"
sleep 1.5

white=255,255,255
face=240,240,240
lit() { [ "$1" != "$white" ] && [ "$1" != "$face" ]; }
left_lines=0
right_lines=0
right_trace_off=0
for shot in 1 2 3 4 5 6 7 8; do
  file="$work/shot$shot.png"
  screenshot "$file"
  at() { pixel "$file" $((ox + $1)) $((oy + $2)); }
  if [ "$shot" = 1 ]; then
    meter_y=$(( $(duy 156) + $(duy 5) ))
    check "the left level meter is lit at a quarter" lit "$(at $(( $(dux 15) + $(dux 75) )) "$meter_y")"
    check "the left level meter is dark at three quarters" test "$(at $(( $(dux 15) + $(dux 225) )) "$meter_y")" = "$white"
    check "the right level meter is at 0" test "$(at $(( $(dux 15) + $(dux 3) )) $(( $(duy 171) + $(duy 5) )))" = "$white"
    band_mid=$(( $(duy 197) + $(duy 15) ))
    check "left band 1 is up" lit "$(at $(( $(dux 20) + 5 )) "$band_mid")"
    check "right band 1 is at 0" test "$(at $(( $(dux 180) + 5 )) "$band_mid")" = "$white"
    check "both-channel band 1 is up" lit "$(at $(( $(dux 100) + 5 )) $(( $(duy 252) + $(duy 15) )))"
    check "left band 6 is at 0" test "$(at $(( $(dux 95) + 5 )) "$band_mid")" = "$white"
    check "the left trace swings above its baseline" test "$(black_count "$file" $((ox + 2)) $((oy + 25)) 318 20)" -gt 20
    check "the left trace swings below its baseline" test "$(black_count "$file" $((ox + 2)) $((oy + 56)) 318 20)" -gt 20
    check "the right trace is the flat baseline" test "$(black_count "$file" $((ox + 2)) $((oy + 150)) 318 1)" -eq 318
  fi
  [ "$(black_count "$file" $((ox + 2)) $((oy + 100)) 318 50)" -eq 0 ] || right_trace_off=$((right_trace_off + 1))
  [ "$(black_count "$file" $((ox + 344)) $((oy + 60)) 3 1)" -gt 0 ] && left_lines=$((left_lines + 1))
  right_lines=$((right_lines + $(black_count "$file" $((ox + 404)) $((oy)) 64 199)))
  sleep 0.15
done
check "the left spectrum shows its bin-15 line ($left_lines of 8 shots)" test "$left_lines" -gt 0
check "the right spectrum stays empty" test "$right_lines" -eq 0
check "the right trace never leaves its baseline" test "$right_trace_off" -eq 0

sleep 1.5
press "$window" "$stop_x" "$button_y"
wait_for "^wave-in:" "$work/out.log" 5 || true
xdotool windowfocus --sync "$window"
# Clicking Stop focused it; the next tab stop is the slider.
for key in Tab End; do xdotool key "$key"; sleep 0.1; done
sleep 0.3
press "$window" "$sample_x" "$button_y"
sleep 3
press "$window" "$stop_x" "$button_y"
for i in $(seq 1 50); do [ "$(grep -c '^wave-in:' "$work/out.log")" -ge 2 ] && break; sleep 0.1; done
first=$(grep '^wave-in:' "$work/out.log" | sed -n 1p)
second=$(grep '^wave-in:' "$work/out.log" | sed -n 2p)
echo "divider 1:  $first"
echo "divider 10: $second"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
copies1=$(ratio "$(stat_field "$first" copies)" "$(stat_field "$first" buffers)")
copies10=$(ratio "$(stat_field "$second" copies)" "$(stat_field "$second" buffers)")
levels1=$(ratio "$(stat_field "$first" levels)" "$(stat_field "$first" buffers)")
levels10=$(ratio "$(stat_field "$second" levels)" "$(stat_field "$second" buffers)")
check "divider 1: two pictures copied per buffer ($copies1)" awk -v r="$copies1" 'BEGIN { exit !(r > 1.9 && r <= 2.01) }'
check "divider 10: a tenth of that ($copies10)" awk -v r="$copies10" 'BEGIN { exit !(r > 0.18 && r < 0.22) }'
check "the level meters move with every buffer ($levels1, $levels10)" \
  awk -v a="$levels1" -v b="$levels10" 'BEGIN { exit !(a > 1.99 && a <= 2.01 && b > 1.99 && b <= 2.01) }'
check "no frame dropped while no screenshot was taken" test "$(stat_field "$second" dropped)" -eq 0

close_dialog
finish
