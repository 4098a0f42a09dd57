#!/usr/bin/env bash
# What processBuffer and its parts cost inside the running program, not in a hot loop: the
# program captures a tone under a private X server and sound server while perf samples it with
# call graphs; each function's inclusive share of the samples, times the CPU time the process
# used over the same span, divided by the buffers handled, gives microseconds a buffer.
# Usage: inside_program.sh SOUNDGLASS [SECONDS [DIVIDER]]   (DIVIDER 1 or 10; INSIDE_FREQ sets the
# sampling rate, 250 a second unless given)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/session.sh"
program=$(realpath "${1:?usage: inside_program.sh SOUNDGLASS [SECONDS [DIVIDER]]}")
seconds=${2:-15}
divider=${3:-1}

start_display
start_sound_server
play_tone playback $((seconds + 20)) sine 440 sine 2500 vol 0.5
SOUNDGLASS_WAVE_STATS=1 launch "$work/out.log" "$program"
press IDC_SAMPLE
set_divider "$divider"
sleep 3

t0=$(cpu_ticks "$pid")
perf record -q -F "${INSIDE_FREQ:-250}" --call-graph dwarf,8192 -p "$pid" -o "$work/perf.data" -- sleep "$seconds" 2>/dev/null
t1=$(cpu_ticks "$pid")
stop_capture wave-in:
end_program

stats=$(grep '^wave-in:' "$work/out.log" || true)
rate=$(sed -n 's/.* rate=\([0-9.]*\).*/\1/p' <<<"$stats")
echo "$stats"
[ -n "${INSIDE_KEEP:-}" ] && cp "$work/perf.data" "$INSIDE_KEEP"
perf report -q -i "$work/perf.data" --children --sort symbol --stdio -g none 2>/dev/null |
  awk -v cpu=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v rate="${rate:-344.5}" -v d="$divider" '
    BEGIN {
      n = split("processBuffer drawWaveform updateBandMeters drawSpectrumView updateLevelMeters " \
                "SpectrumAnalyzer::analyze FillRect LineTo BitBlt GdiFlush paint", want, " ")
      printf "divider %s: %.1f %% of a core over %d s, %.1f buffers a second\n", d, 100 * cpu / hz / s, s, rate
      printf "  %-28s %10s %12s %10s\n", "function (inclusive)", "% of CPU", "us a buffer", "% of 2.9 ms"
    }
    {
      children = $1; sub("%", "", children)
      name = $0; sub(/^[^]]*\] /, "", name); sub(/ +-? +-? *$/, "", name); sub(/ +$/, "", name)
      for (i = 1; i <= n; i++) if (name == want[i] || substr(name, length(name) - length(want[i]) - 1) == "::" want[i]) {
        if (seen[want[i]]++) continue
        us = children / 100 * cpu / hz / (rate * s) * 1e6
        row[i] = sprintf("  %-28s %10.1f %12.1f %10.2f", want[i], children, us, 100 * us / (128e6 / 44100))
      }
    }
    END { for (i = 1; i <= n; i++) if (row[i] != "") print row[i] }'
