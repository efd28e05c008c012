#!/usr/bin/env bash
# Takes the README's pictures (docs/screenshots/*.png) anew from the real program: builds the
# small program that drives the screens offscreen, lets it picture the login window, the task menu
# and the encrypt-file screen with a key shown, then shrinks the PNGs losslessly.
# Installs what is missing first. Usage: scripts/screenshots.sh [OUTPUT_FOLDER]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAVREL_ROOT"

KAVREL_PACKAGES+=(optipng)
kavrel_install_missing

output=${1:-$KAVREL_ROOT/docs/screenshots}
mkdir -p "$output"
cmake -S "$KAVREL_ROOT" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target kavrel_screenshots

# The same fonts on every machine: the offscreen platform draws with what fontconfig offers.
QT_QPA_PLATFORM=offscreen build/bin/kavrel_screenshots "$output" | while read -r picture; do
    optipng -quiet -o5 -strip all "$picture"
    echo "$picture"
done
