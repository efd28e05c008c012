#!/usr/bin/env bash
# Tries the Windows zip as a person would: unzips it into a fresh folder, starts kavrel.exe under
# wine in a fresh wine prefix (nothing installed but wine itself) on a virtual X display, logs in
# with the default password, encrypts a file through the encrypt-file screen, copies the key with
# the screen's "Копировать" button, decrypts the file back through the decrypt-file screen with
# the key pasted from the clipboard, and compares the result with the original. Pictures of the
# two screens go to docs/screenshots/windows-*.png; the password record is looked up in the
# registry. Exit status 0: the file came back byte for byte.
#
# Usage: scripts/windows/try-zip.sh [ZIP]   (default: builds it with scripts/package-windows.sh)
# The clicks go to positions within the screens' fixed layout; a changed layout needs them changed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$KAVREL_ROOT"
kavrel_install_missing wine wine64 fonts-wine xvfb xdotool imagemagick optipng

zip=$(realpath "${1:-$(bash scripts/package-windows.sh | tail -n 1)}")
work=$(mktemp -d)
source scripts/windows/virtual-desktop.sh
start_virtual_desktop "$work"

mkdir -p "$work/files"
(cd "$work" && cmake -E tar xf "$zip")
program=$(find "$work" -maxdepth 2 -name kavrel.exe -printf '%h\n' | head -n 1)
printf 'Квартальный отчёт\r\nQuarterly report\r\n' >"$work/files/report.txt"
windows_files="Z:${work//\//\\}\\files\\"

(cd "$program" && exec wine kavrel.exe) >/dev/null 2>&1 &
disown  # ended with the wine server at the end, without a word from the shell

main=$(wait_for "Kavrel [0-9.]*")
fill "$main" 388 267 1234        # the password box
click "$main" 388 320            # OK
sleep 2
click "$main" 520 166            # "Зашифровать файл"
encrypt=$(wait_for "encrypt file")
fill "$encrypt" 385 201 "${windows_files}report.txt"
fill "$encrypt" 385 257 "$windows_files"
fill "$encrypt" 675 297 report.kav
click "$encrypt" 435 439         # "Зашифровать"
sleep 3
picture "$encrypt" docs/screenshots/windows-encrypt-file.png
click "$encrypt" 432 479         # "Копировать"
click "$encrypt" 767 453         # "Назад"
sleep 1
click "$main" 520 214            # "Расшифровать файл"
decrypt=$(wait_for "decrypt file")
fill "$decrypt" 385 199 "${windows_files}report.kav"
fill "$decrypt" 385 255 "$windows_files"
fill "$decrypt" 544 287 report-back.txt
click "$decrypt" 396 319
xdotool key ctrl+v               # the key, from the clipboard
click "$decrypt" 456 448         # "Расшифровать"
sleep 3
picture "$decrypt" docs/screenshots/windows-decrypt-file.png

wine reg query 'HKCU\System\ZKEY' /v key | tr -d '\r' | grep -q 'key *REG_SZ' ||
    { echo "try-zip: no password record in HKCU\\System\\ZKEY" >&2; exit 1; }
cmp "$work/files/report.txt" "$work/files/report-back.txt" ||
    { echo "try-zip: the file did not come back as it was" >&2; exit 1; }
! cmp -s "$work/files/report.txt" "$work/files/report.kav" ||
    { echo "try-zip: the encrypted file equals the original" >&2; exit 1; }
echo "try-zip: encrypted and decrypted back through the screens under wine; pictures in docs/screenshots/"
