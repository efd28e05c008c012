#!/usr/bin/env bash
# Checks kavrel-cli.exe on a console, which wine makes on the pseudo-terminal that `script` gives
# it: a message naming a file with a Cyrillic name shows the name as it is, so does a usage
# mistake quoting a Cyrillic word, and packing that file draws its progress bar under its name.
#
# Usage: scripts/windows/console-check.sh WINDOWS_KAVREL_CLI_EXE
# Runs the program under wine (WINEPREFIX as set by the caller). Exit status 0: all shown right.
set -euo pipefail

cli=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
    echo "console-check: $*" >&2
    exit 1
}

# What the program leaves on the console as plain text: wine's console moves the cursor one
# place on instead of writing a space, and its other control sequences draw nothing.
on_console() {
    { script -qec "wine $(printf '%q ' "$cli" "$@")" /dev/null </dev/null || true; } |
        sed -e 's/\x1b\[1C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}

shown=$(on_console encrypt 'нет-такого.txt' out)
grep -qF "kavrel-cli: cannot open 'нет-такого.txt'" <<<"$shown" ||
    fail "a message about a Cyrillic name came out as: $shown"

shown=$(on_console encrypt 'нет-такого.txt' out 'лишнее')
grep -qF "one argument too many, 'лишнее'" <<<"$shown" ||
    fail "a usage mistake quoting a Cyrillic word came out as: $shown"

printf 'Отчёт за квартал\r\n' >'отчёт.txt'
shown=$(on_console pack archive 'отчёт.txt')
grep -qF "packing отчёт.txt " <<<"$shown" ||
    fail "packing a file with a Cyrillic name was shown as: $shown"
[ -s archive ] || fail "packing on the console wrote no archive"
echo "console-check: kavrel-cli shows Cyrillic names on the console as they are"
