#!/usr/bin/env bash
# Without a reachable display the program says so and exits non-zero, neither crashing nor hanging.
source "$(dirname "$0")/lib.sh"
program=${1:?usage: linux_no_display.sh SOUNDGLASS}

run() {  # run LOG ENV...: exit code of the program under that environment, 10 s at most
  local log=$1
  shift
  local code=0
  timeout 10 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$program" >"$log" 2>&1 || code=$?
  echo "$code"
}

code=$(run "$work/none.log")
check "no DISPLAY: exit code 2 (was $code)" test "$code" -eq 2
check "no DISPLAY: a clear message" grep -q "soundglass: no display" "$work/none.log"
code=$(run "$work/bad.log" DISPLAY=:97)
check "an unreachable display: exit code 2 (was $code)" test "$code" -eq 2
check "an unreachable display: a clear message" grep -q "cannot open the display :97" "$work/bad.log"
finish
