#!/usr/bin/env bash
# One long capture of a tone at divider 1 under a private X server and sound server, for frames
# dropped over minutes rather than seconds: prints the program's statistics line and its
# sound-to-pixel latency line, and CPU and peak memory over the whole capture.
# Usage: long_capture.sh SOUNDGLASS [SECONDS]   (600 unless told)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/session.sh"
program=$(realpath "${1:?usage: long_capture.sh SOUNDGLASS [SECONDS]}")
seconds=${2:-600}

start_display
start_sound_server
play_tone playback $((seconds + 30)) sine 440 sine 2500 vol 0.5
SOUNDGLASS_WAVE_STATS=1 SOUNDGLASS_LATENCY_STATS=1 launch "$work/out.log" "$program"
t0=$(cpu_ticks "$pid")
press IDC_SAMPLE
sleep "$seconds"
t1=$(cpu_ticks "$pid")
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
stop_capture latency:
end_program
grep -E '^(wave-in|latency):' "$work/out.log" || { echo "long_capture: no statistics" >&2; cat "$work/out.log" >&2; exit 1; }
awk -v t=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v kib="$peak" \
  'BEGIN { printf "capture of %d s: %.2f %% of a core, peak resident %.1f MiB\n", s, 100 * t / hz / s, kib / 1024 }'
