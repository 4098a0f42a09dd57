#!/bin/sh
# Fails when the program defines any function or object that the testing library defines: the
# scripted backends, the call journal and the box observer are linked by tests only.
# Usage: holds_no_test_doubles.sh PROGRAM TESTING_LIBRARY...
set -eu
globals() { nm -C --defined-only "$1" 2>/dev/null | sed -n 's/^[0-9a-f]* [TDBR] \(standin::.*\)$/\1/p' | sort -u; }
ours=$(mktemp) theirs=$(mktemp)
trap 'rm -f "$ours" "$theirs"' EXIT
program=$1
shift
globals "$program" >"$ours"
for library in "$@"; do
  before=$(wc -l <"$theirs")
  globals "$library" >>"$theirs"
  [ "$(wc -l <"$theirs")" -gt "$before" ] || { echo "no symbols read from $library"; exit 1; }
done
sort -u -o "$theirs" "$theirs"
shared=$(comm -12 "$ours" "$theirs")
if [ -n "$shared" ]; then
  echo "the program holds test doubles:"
  echo "$shared"
  exit 1
fi
echo "the program holds none of the $(wc -l <"$theirs") symbols of the testing libraries"
