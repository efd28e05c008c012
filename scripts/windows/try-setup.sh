#!/usr/bin/env bash
# Goes through the setup as a Russian user would: starts it under wine in a fresh prefix (with a
# Russian user locale) on a virtual X display, presses Enter on each page, and takes a picture of
# the welcome, folder, components and finish pages for the README
# (docs/screenshots/windows-setup-*.png). Exit status 0: every page came and Kavrel was installed.
#
# Usage: scripts/windows/try-setup.sh [SETUP]
#   (default: builds it with scripts/package-windows.sh --installer)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$KAVREL_ROOT"
kavrel_install_missing wine wine64 fonts-wine xvfb xdotool imagemagick optipng
kavrel_generate_locales ru_RU.UTF-8

setup=$(realpath "${1:-$(bash scripts/package-windows.sh --installer | tail -n 1)}")
work=$(mktemp -d)
source scripts/windows/virtual-desktop.sh
export LC_ALL=ru_RU.UTF-8
start_virtual_desktop "$work"

wine "$setup" >/dev/null 2>&1 &
disown  # ended with the wine server at the end, without a word from the shell

window=$(wait_for "Установка Kavrel [0-9.]*")
for page in welcome folder components; do
    sleep 2
    picture "$window" "docs/screenshots/windows-setup-$page.png"
    xdotool key --window "$window" Return
done
sleep 5 # the files are copied, then the finish page comes by itself
picture "$window" docs/screenshots/windows-setup-finish.png

installed=("$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/Kavrel/kavrel.exe)
[ -f "${installed[0]}" ] || { echo "try-setup: kavrel.exe was not installed" >&2; exit 1; }
echo "try-setup: went through the setup under wine; pictures in docs/screenshots/windows-setup-*.png"
