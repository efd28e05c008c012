#!/bin/sh
# Runs a Windows program under wine for CTest: WINE PROGRAM [ARGUMENTS...]. The program's output
# goes through files, not straight to CTest's pipes: wine may start a helper process of its own
# (its services, its desktop) while a program runs, and that process keeps the streams it
# inherited open until the wine server ends; CTest would wait for it after the program was done.
#
# Every test program prints a line and flushes it before its first test runs, so one that ended
# in failure without a word never got that far: wine failed to start it. That happens now and
# then on a loaded machine (once among the 308 test runs of one CI run, after 50 milliseconds).
# Such a start is reported on standard error and made again, three starts at most. A test that
# ran and failed has printed its failure, so it is never run a second time.
wine=$1
shift
output=$(mktemp) && errors=$(mktemp) || exit 1
attempt=1
while :; do
    "$wine" "$@" </dev/null >"$output" 2>"$errors"
    status=$?
    silent=no
    [ "$status" -ne 0 ] && [ ! -s "$output" ] && [ ! -s "$errors" ] && silent=yes
    [ "$silent" = yes ] && [ "$attempt" -lt 3 ] || break
    echo "run-under-wine: wine ended with status $status before the program printed anything" \
        "(attempt $attempt); starting it again" >&2
    attempt=$((attempt + 1))
done
cat "$output"
cat "$errors" >&2
rm -f "$output" "$errors"
if [ "$silent" = yes ]; then
    echo "run-under-wine: wine ended with status $status before the program printed anything," \
        "three times" >&2
fi
exit "$status"
