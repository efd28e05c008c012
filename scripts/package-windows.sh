#!/usr/bin/env bash
# Builds the zip for Windows: kavrel-<version>-windows-x64.zip, which a person unzips anywhere
# and starts kavrel.exe from, with nothing else installed. Builds what the Windows build links
# against first (scripts/windows/build-qt.sh, cached), then the programs in build-windows/, and
# gathers beside them the Qt libraries and the plugins they load (platforms, styles), the mingw-w64
# runtime, the speed test's "SpeedTest" file and README.txt. Everything is stripped of its debug
# symbols. The last line it prints is the path of the zip, in build-windows/.
#
# With --installer it also builds the setup, kavrel-<version>-setup-x64.exe (makensis of Debian's
# nsis, from scripts/windows/kavrel.nsi), which installs the same files for the current user,
# and prints its path last, after the zip's.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAVREL_ROOT"

installer=false
for argument in "$@"; do
    case $argument in
        --installer) installer=true ;;
        *) echo "usage: $0 [--installer]" >&2; exit 2 ;;
    esac
done

kavrel_install_missing cmake ninja-build qt6-base-dev librsvg2-bin libcli11-dev \
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 icoutils
$installer && kavrel_install_missing nsis
prefix=$(bash scripts/windows/build-qt.sh | tail -n 1)

cmake -S "$KAVREL_ROOT" -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$KAVREL_ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build-windows --target kavrel kavrel-cli speedtest-file kavrel_windows_icon >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
name=kavrel-$version-windows-x64
bin=build-windows/bin
stage=build-windows/package/$name
rm -rf "build-windows/package"
mkdir -p "$stage/platforms" "$stage/styles"

# The programs and exactly what they load; the build's bin folder holds more (test programs, the
# offscreen plugin the tests use).
cp "$bin/kavrel.exe" "$bin/kavrel-cli.exe" "$bin/SpeedTest" "$stage/"
cp "$bin"/Qt6Core.dll "$bin"/Qt6Gui.dll "$bin"/Qt6Widgets.dll "$stage/"
cp "$bin"/libstdc++-6.dll "$bin"/libgcc_s_seh-1.dll "$bin"/libwinpthread-1.dll "$stage/"
cp "$bin"/platforms/qwindows.dll "$stage/platforms/"
cp "$bin"/styles/qwindowsvistastyle.dll "$stage/styles/"

# Qt's own texts in Russian (the file dialogs, the context menus, the standard buttons), which
# kavrel.exe loads from translations/ beside it: Debian's file, the same on every system.
kavrel_install_missing qt6-translations-l10n
mkdir -p "$stage/translations"
cp /usr/share/qt6/translations/qtbase_ru.qm "$stage/translations/"

find "$stage" \( -name '*.exe' -o -name '*.dll' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

# UTF-8 with a byte-order mark, by which every Windows editor knows it (without one, older ones
# take the system's code page and show the Cyrillic garbled), and CRLF line ends.
{
    printf '\357\273\277'
    sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' scripts/windows/README.txt.in
} >"$stage/README.txt"

(cd build-windows/package && cmake -E tar cf "../$name.zip" --format=zip "$name")
echo "$KAVREL_ROOT/build-windows/$name.zip"
$installer || exit 0

# What the uninstaller removes: each file of the zip, then each folder, the deepest first.
file_list=build-windows/package/uninstall-files.nsh
{
    (cd "$stage" && find . -type f | sort) | sed -e 's|^\./||' -e 's|/|\\|g' \
        -e 's|.*|Delete "$INSTDIR\\&"|'
    (cd "$stage" && find . -mindepth 1 -type d | sort -r) | sed -e 's|^\./||' -e 's|/|\\|g' \
        -e 's|.*|RMDir "$INSTDIR\\&"|'
} >"$file_list"
# The setup's own version resource wants four numbers.
IFS=. read -r major minor patch tweak <<<"$version"
setup=$KAVREL_ROOT/build-windows/kavrel-$version-setup-x64.exe
makensis -V2 -INPUTCHARSET UTF8 \
    -DVERSION="$version" -DFILE_VERSION="$major.${minor:-0}.${patch:-0}.${tweak:-0}" \
    -DSTAGE="$KAVREL_ROOT/$stage" -DFILE_LIST="$KAVREL_ROOT/$file_list" \
    -DESTIMATED_SIZE="$(du -sk "$stage" | cut -f1)" \
    -DICON="$KAVREL_ROOT/build-windows/windows-icon/kavrel.ico" -DOUTFILE="$setup" \
    scripts/windows/kavrel.nsi >&2
echo "$setup"
