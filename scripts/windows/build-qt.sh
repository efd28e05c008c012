#!/usr/bin/env bash
# Builds what the Windows build links against, for x86_64-w64-mingw32, into a cache folder:
# Qt (qtbase from Debian's source package of exactly the host's Qt version: Core, Gui, Widgets,
# Test, the windows and offscreen platform plugins) and GoogleTest (from the source Debian's
# googletest package ships), and adds the header-only CLI11 of Debian's libcli11-dev. A complete
# folder of the same versions is reused; another Qt version is built afresh. Installs the Debian
# packages that are missing first.
#
# Prints the folder as its last line (and only that on standard output; progress goes to
# standard error). Use it with the toolchain file:
#   cmake ... -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH=<folder>
#
# KAVREL_CACHE_DIR overrides the cache folder (default ~/.cache/kavrel). Building Qt takes about
# 20 minutes on 2 idle cores (1119 steps), far longer on a machine busy with other builds; the
# build folder is removed when it is done; the folder kept is about 85 MB.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

KAVREL_PACKAGES+=(g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev xz-utils icoutils)
TOOLCHAIN_FILE="$KAVREL_ROOT/cmake/mingw-w64-x86_64.cmake"
CACHE_DIR=${KAVREL_CACHE_DIR:-$HOME/.cache/kavrel}
JOBS=$(nproc 2>/dev/null || echo 2)

say() { echo "$*" >&2; }

# run_logged LOG COMMAND...: runs the command with its output in LOG; on failure shows the end.
run_logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        say "Failed: $* (whole output in $log)"
        return 1
    fi
}

# stamp_matches FILE CONTENT: whether a build finished with exactly this recipe.
stamp_matches() {
    [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]
}

# fetch_qtbase_source VERSION DIR: unpacks Debian's qt6-base source package of that version (with
# Debian's patches, as apt applies them) into DIR/qtbase. apt is given a private list of the
# system's archives as deb-src, so the system's own lists stay untouched.
fetch_qtbase_source() {
    local version=$1 dir=$2 list
    mkdir -p "$dir/apt/sources.list.d" "$dir/apt/lists/partial" "$dir/source"
    : >"$dir/apt/sources.list"
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -e "$list" ] || continue
        sed -E 's/^Types:.*/Types: deb-src/' "$list" >"$dir/apt/sources.list.d/$(basename "$list")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$dir/apt/sources.list"
    fi
    local apt_options=(
        -o "Dir::Etc::SourceList=$dir/apt/sources.list"
        -o "Dir::Etc::SourceParts=$dir/apt/sources.list.d"
        -o "Dir::State::Lists=$dir/apt/lists"
    )
    # As root apt downloads as the _apt user, who may not write into the scratch folder.
    [ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)
    run_logged "$dir/apt-update.log" apt-get "${apt_options[@]}" update
    (cd "$dir/source" && run_logged "$dir/apt-source.log" \
        apt-get "${apt_options[@]}" source "qt6-base=$version")
    local unpacked
    unpacked=$(find "$dir/source" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
    [ -n "$unpacked" ] || { say "apt-get source left no qt6-base folder in $dir/source"; return 1; }
    mv "$unpacked" "$dir/qtbase"
}

# add_wintab_headers QTBASE DIR: Debian's repacked source lacks src/3rdparty/wintab, which the
# windows platform plugin includes, and mingw-w64 has no wintab.h. Wine's development package
# carries wintab.h and pktdef.h (fetched and unpacked, not installed); they expect three macros of
# Wine's own headers, defined here by a small wintab.h in front of Wine's.
add_wintab_headers() {
    local qtbase=$1 dir=$2 headers
    mkdir -p "$dir/wine"
    (cd "$dir/wine" && run_logged "$dir/apt-download-wine.log" apt-get download libwine-dev)
    dpkg-deb -x "$(find "$dir/wine" -maxdepth 1 -name 'libwine-dev_*.deb' | head -n 1)" "$dir/wine/root"
    headers=$(dirname "$(find "$dir/wine/root" -name wintab.h -path '*/windows/*' | head -n 1)")
    if [ ! -f "$headers/wintab.h" ] || [ ! -f "$headers/pktdef.h" ]; then
        say "libwine-dev carries no wintab.h and pktdef.h"
        return 1
    fi

    local wintab="$qtbase/src/3rdparty/wintab"
    mkdir -p "$wintab/wine"
    cp "$headers/wintab.h" "$wintab/wine/wintab.h"
    cp "$headers/pktdef.h" "$wintab/pktdef.h"
    cat >"$wintab/wintab.h" <<'EOF'
/* Wintab declarations from Wine's headers, with the macros they take from Wine's windef.h. */
#ifndef KAVREL_WINTAB_H
#define KAVREL_WINTAB_H

#include <windows.h>

#ifndef WINELIB_NAME_AW
#  ifdef UNICODE
#    define WINELIB_NAME_AW(name) name##W
#  else
#    define WINELIB_NAME_AW(name) name##A
#  endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#  define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#ifndef API
#  define API WINAPI
#endif

#include "wine/wintab.h"

#endif
EOF
}

build_qt() {
    local version=$1 prefix=$2 work=$3 log=$4
    local started=$SECONDS
    say "== Qt for Windows: fetching Debian's qt6-base $version source"
    fetch_qtbase_source "$version" "$work"
    add_wintab_headers "$work/qtbase" "$work"

    say "== Qt for Windows: configuring (log: $log/qtbase-configure.log)"
    run_logged "$log/qtbase-configure.log" \
        cmake -S "$work/qtbase" -B "$work/qtbase-build" -G Ninja "${QT_OPTIONS[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" -DCMAKE_INSTALL_PREFIX="$prefix"
    say "   configured in $((SECONDS - started)) s"

    say "== Qt for Windows: building with $JOBS jobs (log: $log/qtbase-build.log)"
    started=$SECONDS
    run_logged "$log/qtbase-build.log" cmake --build "$work/qtbase-build" --parallel "$JOBS"
    run_logged "$log/qtbase-install.log" cmake --install "$work/qtbase-build"
    say "   built and installed in $((SECONDS - started)) s"
}

build_googletest() {
    local prefix=$1 work=$2 log=$3
    say "== GoogleTest for Windows (log: $log/googletest-build.log)"
    run_logged "$log/googletest-configure.log" \
        cmake -S /usr/src/googletest -B "$work/googletest-build" -G Ninja "${GOOGLETEST_OPTIONS[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" -DCMAKE_INSTALL_PREFIX="$prefix"
    run_logged "$log/googletest-build.log" cmake --build "$work/googletest-build" --parallel "$JOBS"
    run_logged "$log/googletest-install.log" cmake --install "$work/googletest-build"
}

# install_cli11 PREFIX: CLI11 is header-only; its headers and CMake package are copied as they
# are (the package finds its headers relative to itself), since the toolchain file does not let
# find_package look among the host's packages.
install_cli11() {
    local prefix=$1
    say "== CLI11 for Windows (headers of libcli11-dev)"
    rm -rf "$prefix/include/CLI" "$prefix/share/cmake/CLI11"
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    cp -r /usr/include/CLI "$prefix/include/CLI"
    cp -r /usr/share/cmake/CLI11 "$prefix/share/cmake/CLI11"
}

kavrel_install_missing >&2

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
googletest_version=$(dpkg-query -W -f='${Version}' googletest)
cli11_version=$(dpkg-query -W -f='${Version}' libcli11-dev)
prefix="$CACHE_DIR/qt-$qt_version-mingw64"

# The toolchain file's path stays out of the option lists: the recipe below must not depend on
# where the project is checked out.
QT_OPTIONS=(
    -DQT_HOST_PATH=/usr
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF
    -DQT_BUILD_TESTS=OFF
    -DINPUT_opengl=no
    -DFEATURE_network=OFF
    -DFEATURE_sql=OFF
    -DFEATURE_dbus=OFF
    -DFEATURE_vulkan=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF
    -DFEATURE_xml=OFF
)
GOOGLETEST_OPTIONS=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DBUILD_GMOCK=ON
)
# What a finished build is recognised by: the versions, the options and the toolchain file
# (its comments aside).
toolchain_sum=$(grep -v '^[[:space:]]*#' "$TOOLCHAIN_FILE" | sha256sum | cut -d' ' -f1)
qt_recipe=$(printf '%s\n' "qt6-base $qt_version" "toolchain $toolchain_sum" "${QT_OPTIONS[@]}")
googletest_recipe=$(printf '%s\n' "googletest $googletest_version" "toolchain $toolchain_sum" \
    "${GOOGLETEST_OPTIONS[@]}")
qt_stamp="$prefix/.kavrel-qt-complete"
googletest_stamp="$prefix/.kavrel-googletest-complete"
cli11_stamp="$prefix/.kavrel-cli11-complete"

mkdir -p "$CACHE_DIR"
# One build at a time per cache folder; a second caller waits and then reuses the result.
exec {lock}>"$CACHE_DIR/.windows-prefix.lock"
flock "$lock"

work="$CACHE_DIR/work-windows"
if ! stamp_matches "$qt_stamp" "$qt_recipe"; then
    rm -rf "$work" "$prefix"
    # Nothing uses the folders built for other Qt versions.
    find "$CACHE_DIR" -mindepth 1 -maxdepth 1 -type d -name 'qt-*-mingw64' -exec rm -rf {} +
    mkdir -p "$work"
    build_qt "$qt_version" "$prefix" "$work" "$work"
    printf '%s\n' "$qt_recipe" >"$qt_stamp"
fi
if ! stamp_matches "$googletest_stamp" "$googletest_recipe"; then
    rm -rf "$work"
    mkdir -p "$work"
    build_googletest "$prefix" "$work" "$work"
    printf '%s\n' "$googletest_recipe" >"$googletest_stamp"
fi
rm -rf "$work"
if ! stamp_matches "$cli11_stamp" "cli11 $cli11_version"; then
    install_cli11 "$prefix"
    echo "cli11 $cli11_version" >"$cli11_stamp"
fi

say "Qt $qt_version, GoogleTest $googletest_version and CLI11 $cli11_version for Windows:" \
    "$(du -sh "$prefix" | cut -f1)"
echo "$prefix"
