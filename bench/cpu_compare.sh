#!/usr/bin/env bash
# The whole program capturing a tone, beside cava (60 frames a second) on the same monitor source
# in the same run, both under a private X server and sound server: CPU share of one core, peak
# resident memory and context switches a second, each as min / median / max over the runs, the
# ratio program / cava taken run by run, and the private X server's CPU over the same seconds
# (what presenting costs there). At refresh dividers 1 and 10 (the slider moved with the
# keyboard, as a user would: Tab to it, End for 10).
# Usage: cpu_compare.sh SOUNDGLASS [SECONDS [RUNS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/session.sh"
source "$root/bench/peer.sh"
program=$(realpath "${1:?usage: cpu_compare.sh SOUNDGLASS [SECONDS [RUNS]]}")
seconds=${2:-20}
runs=${3:-3}

start_display
start_sound_server
xserver=$(cat "$work/x/xvfb.pid")


# Context switches of all live threads, voluntary and involuntary.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s}'; }

hz=$(getconf CLK_TCK)
results="$work/results"
: >"$results"

# one_run DIVIDER: one program and one cava, measured over the same $seconds.
one_run() {
  local divider=$1
  play_tone playback $((seconds + 20)) sine 440 sine 2500 vol 0.5
  local player=$!
  start_cava
  SOUNDGLASS_WAVE_STATS=1 SOUNDGLASS_LATENCY_STATS=1 launch "$work/out.log" "$program"
  press IDC_SAMPLE
  set_divider "$divider"
  # A new record stream can take over a second for its first data: settle before measuring.
  sleep 3
  local a0 c0 sa0 sc0 x0 a1 c1 sa1 sc1 x1
  a0=$(cpu_ticks "$pid"); c0=$(cpu_ticks "$cava"); sa0=$(switches "$pid"); sc0=$(switches "$cava"); x0=$(cpu_ticks "$xserver")
  sleep "$seconds"
  a1=$(cpu_ticks "$pid"); c1=$(cpu_ticks "$cava"); sa1=$(switches "$pid"); sc1=$(switches "$cava"); x1=$(cpu_ticks "$xserver")
  local rss_a rss_c
  rss_a=$(peak_kib "$pid"); rss_c=$(peak_kib "$cava")
  stop_capture wave-in:
  end_run "$player"
  local stats
  stats=$(grep '^wave-in:' "$work/out.log" || echo "wave-in: no statistics")
  echo "divider $divider run: $stats" >&2
  grep '^latency:' "$work/out.log" >&2 || true
  # Window copies per buffer tell the divider that was in effect: 2 at 1, 0.2 at 10.
  local buffers copies dropped
  buffers=$(sed -n 's/.* buffers=\([0-9]*\).*/\1/p' <<<"$stats")
  copies=$(sed -n 's/.* window_copies=\([0-9]*\).*/\1/p' <<<"$stats")
  dropped=$(sed -n 's/.* dropped=\([0-9]*\).*/\1/p' <<<"$stats")
  awk -v d="$divider" -v a=$((a1 - a0)) -v c=$((c1 - c0)) -v sa=$((sa1 - sa0)) -v sc=$((sc1 - sc0)) \
    -v ra="$rss_a" -v rc="$rss_c" -v s="$seconds" -v hz="$hz" -v b="${buffers:-0}" -v w="${copies:-0}" \
    -v dr="${dropped:-?}" -v x=$((x1 - x0)) 'BEGIN {
      printf "%s %.2f %.2f %.1f %.1f %.0f %.0f %.3f %s %.2f\n", d, 100 * a / hz / s, 100 * c / hz / s,
        ra / 1024, rc / 1024, sa / s, sc / s, (b > 0 ? w / b : 0), dr, 100 * x / hz / s }' >>"$results"
}

for divider in 1 10; do
  for run in $(seq 1 "$runs"); do one_run "$divider"; done
done

# Columns of $results: divider, cpu, cava cpu, rss, cava rss, switches/s, cava switches/s,
# copies per buffer, frames dropped, X server cpu.
summary() {  # summary DIVIDER LABEL COLUMN [PEER_COLUMN]
  spread "$results" "$2" "$3" "${4:-0}" 1 "$1"
}

echo "$runs runs of $seconds s each, program and cava in the same run; min / median / max"
for divider in 1 10; do
  echo "divider $divider:"
  printf "  %-40s %9s %9s %9s\n" "" min median max
  summary "$divider" "soundglass CPU (% of a core)" 2
  summary "$divider" "cava CPU (% of a core)" 3
  summary "$divider" "CPU ratio soundglass / cava" 2 3
  summary "$divider" "X server CPU (% of a core)" 10
  summary "$divider" "soundglass max RSS (MiB)" 4
  summary "$divider" "cava max RSS (MiB)" 5
  summary "$divider" "RSS ratio" 4 5
  summary "$divider" "soundglass context switches / s" 6
  summary "$divider" "cava context switches / s" 7
  summary "$divider" "context switch ratio" 6 7
  summary "$divider" "window copies per buffer" 8
  summary "$divider" "frames dropped" 9
done
