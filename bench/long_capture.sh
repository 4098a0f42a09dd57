#!/usr/bin/env bash
# One long capture of a tone at divider 1 under a private X server and sound server, for frames
# dropped over minutes rather than seconds: prints the program's statistics line and its
# sound-to-pixel latency line, and CPU and peak memory over the whole capture.
# Usage: long_capture.sh SOUNDGLASS [SECONDS]   (600 unless told)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/xvfb.sh"
program=$(realpath "${1:?usage: long_capture.sh SOUNDGLASS [SECONDS]}")
seconds=${2:-600}

work=$(mktemp -d /tmp/soundglass-long.XXXXXX)
chmod 700 "$work"
cleanups=()
on_exit() {
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" || true; done
  rm -rf "$work"
}
trap on_exit EXIT

xvfb_start "$work/x"
cleanups+=("xvfb_stop '$work/x'")
eval "$("$root/scripts/sound-server-start" "$work/sound")"
cleanups+=("'$root/scripts/sound-server-stop' '$work/sound'")

(sox -D -q -n -r 44100 -c 2 -b 16 -e signed -t raw - synth $((seconds + 30)) sine 440 sine 2500 vol 0.5 |
   pacat -d playback --format=s16le --rate=44100 --channels=2 --latency-msec=20) >/dev/null 2>&1 &
player=$!
cleanups+=("pkill -P $player 2>/dev/null; kill $player 2>/dev/null")

SOUNDGLASS_WAVE_STATS=1 SOUNDGLASS_LATENCY_STATS=1 "$program" >"$work/out.log" 2>&1 &
pid=$!
cleanups+=("kill -KILL $pid 2>/dev/null")
window=""
for i in $(seq 1 400); do
  window=$(xdotool search --onlyvisible --name '^Soundglass$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "long_capture: no dialog appeared" >&2; exit 1; }
sleep 0.5
dux() { echo $((($1 * 6 + 2) / 4)); }
duy() { echo $((($1 * 13 + 4) / 8)); }
button_y=$(($(duy 133) + $(duy 7)))
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
t0=$(ticks "$pid")
xdotool mousemove --window "$window" $(($(dux 15) + $(dux 25))) "$button_y" click 1
sleep "$seconds"
t1=$(ticks "$pid")
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
xdotool mousemove --window "$window" $(($(dux 80) + $(dux 25))) "$button_y" click 1
for i in $(seq 1 50); do grep -q '^latency:' "$work/out.log" && break; sleep 0.1; done
xdotool windowfocus --sync "$window" key alt+F4 || true
for i in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
grep -E '^(wave-in|latency):' "$work/out.log" || { echo "long_capture: no statistics" >&2; cat "$work/out.log" >&2; exit 1; }
awk -v t=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v kib="$peak" \
  'BEGIN { printf "capture of %d s: %.2f %% of a core, peak resident %.1f MiB\n", s, 100 * t / hz / s, kib / 1024 }'
