#!/usr/bin/env bash
# The Windows leg of the tests: builds what the Windows build links against (once; the cache
# folder of build-qt.sh is reused), cross-builds the tree for 64-bit Windows into build-windows/
# with mingw-w64, and runs its tests under wine, in a wine prefix of the project's own
# (~/.cache/kavrel/wine-prefix, made on the first run). The exit status is the verdict.
# The core, kavrel-cli and screen tests run (the screens offscreen, drawn with the DejaVu fonts);
# then scripts/windows/cross-check.sh checks that this kavrel-cli.exe and the Linux one (build/,
# built here when missing) read and write the same bytes, scripts/windows/console-check.sh that
# it shows Cyrillic names right on a console; the zip and the setup are put together
# (scripts/package-windows.sh --installer), and scripts/windows/setup-check.sh installs and
# uninstalls the setup in a fresh wine prefix of its own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
cd "$KAVREL_ROOT"

prefix=$(bash scripts/windows/build-qt.sh | tail -n 1)

export WINEPREFIX=${WINEPREFIX:-$HOME/.cache/kavrel/wine-prefix}
export WINEDEBUG=-all
jobs=$(nproc 2>/dev/null || echo 2)

# Wine sets up its prefix on the first start (about ten seconds), and a wine server that is
# already running keeps later starts short; neither should count against a test's time limit.
# The first program of a wine server also starts wine's own services, which keep its standard
# streams open until the server ends: ctest would wait for them on whichever test came first.
# So the server is started for good here, by a program whose streams lead nowhere, and ended
# at the end.
start_wine() {
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 || true
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
start_wine

echo "== Windows build (mingw-w64), tests under wine"
cmake -S "$KAVREL_ROOT" -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$KAVREL_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build-windows
status=0
start_wine   # again, should the server have ended while building
ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 300 || status=$?

echo "== The Linux and the Windows kavrel-cli, byte for byte"
[ -x build/bin/kavrel-cli ] || kavrel_build build -DCMAKE_BUILD_TYPE=Release -- kavrel-cli
bash scripts/windows/cross-check.sh build/bin/kavrel-cli build-windows/bin/kavrel-cli.exe ||
    status=1

echo "== kavrel-cli on a console"
bash scripts/windows/console-check.sh build-windows/bin/kavrel-cli.exe || status=1

echo "== The programs' icon and version resources"
for program in kavrel kavrel-cli; do
    if ! wrestool -l "build-windows/bin/$program.exe" | grep -q -- '--type=14 --name=.IDI_ICON1.' ||
        ! wrestool -x --raw --type=16 "build-windows/bin/$program.exe" | strings -el |
        grep -qx "$program.exe"; then
        echo "$program.exe lacks the program's icon or its version resource"
        status=1
    fi
done

echo "== The zip and the setup; the setup installed and uninstalled"
if packages=$(bash scripts/package-windows.sh --installer); then
    zip=$(tail -n 2 <<<"$packages" | head -n 1)
    setup=$(tail -n 1 <<<"$packages")
    ls -l "$zip" "$setup"
    bash scripts/windows/setup-check.sh "$setup" "build-windows/package/$(basename "$zip" .zip)" \
        build-windows/bin/platforms || status=1
else
    status=1
fi
wineserver -k >/dev/null 2>&1 || true
exit "$status"
