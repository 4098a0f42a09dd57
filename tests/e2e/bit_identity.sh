#!/usr/bin/env bash
# The spectra of a fixed set of inputs, printed by the native and the Wine-run analysis, must
# agree bit for bit. Expects WINEPREFIX to name a prepared prefix.
source "$(dirname "$0")/lib.sh"
native=${1:?usage: bit_identity.sh PRINT_SPECTRA PRINT_SPECTRA_EXE}
exe=${2:?}
export WINEDEBUG=-all
cleanups+=("wineserver -k")
"$native" >"$work/native.txt"
wine "$exe" | tr -d '\r' >"$work/win32.txt"
lines=$(wc -l <"$work/native.txt")
check "both builds printed the tables and 160 spectra ($lines lines)" test "$lines" -eq 161
if ! cmp -s "$work/native.txt" "$work/win32.txt"; then
  diff "$work/native.txt" "$work/win32.txt" | head -n 5 | cut -c1-200
  check "the spectra agree bit for bit" false
else
  check "the spectra agree bit for bit" true
fi
finish
