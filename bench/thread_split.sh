#!/usr/bin/env bash
# The program capturing a tone under a private X server and sound server, thread by thread: CPU
# share of one core and wakeups a second (voluntary context switches: each is a sleep that a
# wakeup ends) over the same seconds, then resident, proportional and private dirty memory
# (/proc/PID/smaps_rollup) and the program's wave-in and latency lines.
# Usage: thread_split.sh SOUNDGLASS [SECONDS [DIVIDER]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/session.sh"
program=$(realpath "${1:?usage: thread_split.sh SOUNDGLASS [SECONDS [DIVIDER]]}")
seconds=${2:-20}
divider=${3:-1}

start_display
start_sound_server
play_tone playback $((seconds + 20)) sine 440 sine 2500 vol 0.5
SOUNDGLASS_WAVE_STATS=1 SOUNDGLASS_LATENCY_STATS=1 launch "$work/out.log" "$program"
press IDC_SAMPLE
set_divider "$divider"
sleep 3

# One line per live thread: id, name, CPU ticks, voluntary switches, involuntary switches.
sample() {
  local task
  for task in /proc/"$pid"/task/*; do
    local id=${task##*/}
    local name ticks vol invol
    name=$(tr ' ' '_' <"$task/comm")
    ticks=$(sed 's/.*) //' "$task/stat" | awk '{print $12 + $13}')
    vol=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status")
    invol=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$task/status")
    echo "$id $name $ticks $vol $invol"
  done 2>/dev/null
}
sample >"$work/before"
sleep "$seconds"
sample >"$work/after"
grep -E '^(Rss|Pss|Private_Dirty):' "/proc/$pid/smaps_rollup" >"$work/memory"
stop_capture latency:

echo "divider $divider, $seconds s"
printf "  %-20s %8s %12s %12s\n" thread "CPU %" "wakeups/s" "preempted/s"
join <(sort "$work/before") <(sort "$work/after") |
  awk -v s="$seconds" -v hz="$(getconf CLK_TCK)" '{
    printf "  %-20s %8.2f %12.1f %12.1f\n", $2, 100 * ($7 - $3) / hz / s, ($8 - $4) / s, ($9 - $5) / s }'
awk '{ printf "  %-14s %8.1f MiB\n", $1, $2 / 1024 }' "$work/memory"
grep -E '^(wave-in|latency):' "$work/out.log" || true
