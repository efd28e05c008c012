#!/usr/bin/env bash
# Takes the pictures of every screen anew from the real program: builds the small program that
# drives the screens offscreen and lets it picture the login window, the task menu, the
# encrypt-file screen with a key shown and each other screen, three times: at scale 1 into
# OUTPUT_FOLDER (the README's pictures), at scale 2 into OUTPUT_FOLDER/2x and under a dark desktop
# palette into OUTPUT_FOLDER/dark; then shrinks the PNGs losslessly.
# Installs what is missing first. Usage: scripts/screenshots.sh [OUTPUT_FOLDER]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAVREL_ROOT"

KAVREL_PACKAGES+=(optipng)
kavrel_install_missing

output=${1:-$KAVREL_ROOT/docs/screenshots}
mkdir -p "$output" "$output/2x" "$output/dark"
cmake -S "$KAVREL_ROOT" -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target kavrel_screenshots

# The same fonts on every machine: the offscreen platform draws with what fontconfig offers.
{
    QT_QPA_PLATFORM=offscreen build/bin/kavrel_screenshots "$output"
    QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 build/bin/kavrel_screenshots "$output/2x"
    QT_QPA_PLATFORM=offscreen build/bin/kavrel_screenshots --dark "$output/dark"
} | while read -r picture; do
    optipng -quiet -o5 -strip all "$picture"
    echo "$picture"
done
