#!/usr/bin/env bash
# Whole-program CPU use while capturing a tone, beside cava on the same monitor source in the
# same run: both under a private X server and sound server. Usage: cpu_compare.sh SOUNDGLASS [SECONDS]
source "$(dirname "$0")/../scripts/lib/session.sh"
program=${1:?usage: cpu_compare.sh SOUNDGLASS [SECONDS]}
seconds=${2:-30}
start_display
start_sound_server
play_tone playback $((seconds + 15)) sine 440 sine 2500 vol 0.5

cat >"$work/cava.conf" <<CONF
[general]
framerate = 60
[input]
method = pulse
source = playback.monitor
[output]
method = raw
raw_target = /dev/stdout
data_format = ascii
CONF
HOME="$work" cava -p "$work/cava.conf" >/dev/null 2>&1 &
cava=$!
cleanups+=("kill $cava 2>/dev/null")

launch "$work/out.log" env SOUNDGLASS_WAVE_STATS=1 "$program"
press IDC_SAMPLE
sleep 2

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
a0=$(ticks "$pid"); c0=$(ticks "$cava")
sleep "$seconds"
a1=$(ticks "$pid"); c1=$(ticks "$cava")
press IDC_STOP
wait_for "^wave-in:" "$work/out.log" 5 || true
awk -v a=$((a1 - a0)) -v c=$((c1 - c0)) -v s="$seconds" -v hz="$hz" 'BEGIN {
  printf "soundglass: %.1f %% of a core over %d s (redraw every buffer)\n", 100 * a / hz / s, s
  printf "cava:       %.1f %% of a core over %d s (60 frames a second)\n", 100 * c / hz / s, s }'
grep '^wave-in:' "$work/out.log"
close_dialog
