#!/bin/sh
# Runs a Windows program under wine for CTest: WINE PROGRAM [ARGUMENTS...]. The program's output
# goes through files, not straight to CTest's pipes: wine may start a helper process of its own
# (its services, its desktop) while a program runs, and that process keeps the streams it
# inherited open until the wine server ends; CTest would wait for it after the program was done.
wine=$1
shift
output=$(mktemp) && errors=$(mktemp) || exit 1
"$wine" "$@" </dev/null >"$output" 2>"$errors"
status=$?
cat "$output"
cat "$errors" >&2
rm -f "$output" "$errors"
exit "$status"
