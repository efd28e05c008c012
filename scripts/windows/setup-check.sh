#!/usr/bin/env bash
# Checks the setup as a Windows user meets it, under wine in a fresh prefix of its own: a silent
# install (the setup's /S) puts exactly the zip's files (and the uninstaller) into
# %LOCALAPPDATA%\Programs\Kavrel, a Start-menu shortcut whose working folder is that folder, no
# desktop shortcut, and the uninstall entry under HKCU; the installed kavrel.exe starts (offscreen);
# while it runs, the setup refuses to replace it; a second install repairs the first in place; a
# silent uninstall (the registered QuietUninstallString) removes all of it but the user's password
# record and a file of the user's in the install folder. Prints how long the install and the
# uninstall took. The exit status is the verdict.
#
# Usage: scripts/windows/setup-check.sh SETUP FOLDER PLUGINS
#   SETUP    kavrel-<version>-setup-x64.exe
#   FOLDER   the zip's files, as scripts/package-windows.sh put them together
#   PLUGINS  a folder with Qt's offscreen platform plugin (build-windows/bin/platforms)
set -euo pipefail

setup=$(realpath "$1")
files=$(realpath "$2")
plugins=$(realpath "$3")
version=$(basename "$setup" | sed -E 's/^kavrel-(.*)-setup-x64\.exe$/\1/')
work=$(mktemp -d)
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all
# Wine's menu builder would turn the shortcuts into desktop entries in the user's own home.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "setup-check: $*" >&2
    failures=$((failures + 1))
}

# windows_path PATH: the Windows spelling of a path under the prefix's drive C:.
windows_path() {
    local relative=${1#"$WINEPREFIX/drive_c/"}
    echo "C:\\${relative//\//\\}"
}

# shortcut_strings LNK: the string fields of a shortcut (Shell Link format: a 76-byte header
# whose flags say which parts follow: the item list, the link information, then the counted
# strings NAME, RELATIVE_PATH, WORKING_DIR, ARGUMENTS, ICON_LOCATION), one "FIELD=value" line
# each for the fields the shortcut has.
shortcut_strings() {
    local -a b
    read -r -a b <<<"$(od -An -v -tu1 "$1" | tr -s ' \n' '  ')"
    local flags=$((b[20] | b[21] << 8 | b[22] << 16 | b[23] << 24)) at=76 bit count escaped i
    local names=([2]=NAME [3]=RELATIVE_PATH [4]=WORKING_DIR [5]=ARGUMENTS [6]=ICON_LOCATION)
    ((flags & 1)) && at=$((at + 2 + (b[at] | b[at + 1] << 8)))
    ((flags & 2)) && at=$((at + (b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24)))
    for bit in 2 3 4 5 6; do
        ((flags & (1 << bit))) || continue
        count=$((b[at] | b[at + 1] << 8))
        at=$((at + 2))
        ((flags & 0x80)) && count=$((count * 2)) # Unicode: two bytes a character
        escaped=
        for ((i = at; i < at + count; i++)); do escaped+=$(printf '\\x%02x' "${b[i]}"); done
        at=$((at + count))
        # Wine counts a terminating null character in.
        if ((flags & 0x80)); then
            echo "${names[bit]}=$(printf '%b' "$escaped" | iconv -f UTF-16LE -t UTF-8 | tr -d '\0')"
        else
            echo "${names[bit]}=$(printf '%b' "$escaped" | tr -d '\0')"
        fi
    done
}

# uninstall_values: the values of the uninstall key, one "name type value" line each.
uninstall_values() {
    wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavrel' 2>/dev/null |
        tr -d '\r' | sed -nE 's/^    ([A-Za-z]+) +(REG_[A-Z]+) +(.*)$/\1 \2 \3/p'
}

# same_as_zip: whether the install folder holds exactly the zip's files, and the uninstaller.
same_as_zip() {
    diff -r -x uninstall.exe "$files" "$folder" >&2 && [ -f "$folder/uninstall.exe" ]
}

# seconds_since START: the time since START (date +%s%N), in seconds to a tenth.
seconds_since() {
    local tenths=$((($(date +%s%N) - $1) / 100000000))
    echo "$((tenths / 10)).$((tenths % 10))"
}

wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\System\ZKEY' /v key /d 'record of the user' /f >/dev/null 2>&1

echo "-- installing silently"
started=$(date +%s%N)
wine "$setup" /S || fail "the setup ended with status $?"
echo "installed in $(seconds_since "$started") s"

users=("$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/Kavrel)
folder=${users[0]}
[ -d "$folder" ] || { fail "no folder AppData\\Local\\Programs\\Kavrel"; exit 1; }
windows_folder=$(windows_path "$folder")
same_as_zip || fail "the installed files differ from the zip's"

profile=${folder%/AppData/Local/Programs/Kavrel}
shortcut="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kavrel.lnk"
if [ -f "$shortcut" ]; then
    fields=$(shortcut_strings "$shortcut")
    grep -qxF "WORKING_DIR=$windows_folder" <<<"$fields" ||
        fail "the shortcut's working folder is not the install folder: $(tr '\n' ' ' <<<"$fields")"
    grep -qxF "ICON_LOCATION=$windows_folder\\kavrel.exe" <<<"$fields" ||
        fail "the shortcut's icon is not kavrel.exe's: $(tr '\n' ' ' <<<"$fields")"
else
    fail "no Start-menu shortcut"
fi
[ ! -e "$profile/Desktop/Kavrel.lnk" ] || fail "a desktop shortcut nobody asked for"

expected_values=$(
    cat <<EOF
DisplayIcon REG_SZ $windows_folder\\kavrel.exe,0
DisplayName REG_SZ Kavrel
DisplayVersion REG_SZ $version
InstallLocation REG_SZ $windows_folder
NoModify REG_DWORD 0x1
NoRepair REG_DWORD 0x1
Publisher REG_SZ Kavrel
QuietUninstallString REG_SZ "$windows_folder\\uninstall.exe" /S
UninstallString REG_SZ "$windows_folder\\uninstall.exe"
EOF
)
values=$(uninstall_values)
diff <(echo "$expected_values") <(grep -v '^EstimatedSize ' <<<"$values") >&2 ||
    fail "the uninstall key's values differ from those above"
size=$(sed -nE 's/^EstimatedSize REG_DWORD (0x[0-9a-f]+)$/\1/p' <<<"$values")
[ -n "$size" ] && [ $((size)) -ge $(($(du -sk "$files" | cut -f1) * 9 / 10)) ] ||
    fail "the uninstall key's EstimatedSize ($size KiB) is not the program's size"

echo "-- the installed kavrel.exe, offscreen; the setup again while it runs"
# Wine hands WINEQT_* variables to a Windows program as QT_* (and keeps the host's QT_* from it).
(cd "$folder" && WINEQT_QPA_PLATFORM=offscreen \
    WINEQT_QPA_PLATFORM_PLUGIN_PATH="Z:${plugins//\//\\}" \
    WINEQT_QPA_FONTDIR=Z:/usr/share/fonts/truetype/dejavu exec wine kavrel.exe) \
    </dev/null >"$work/kavrel.log" 2>&1 &
program=$!
# Wine has loaded the program and its libraries within a second or two; one that cannot start
# (a library missing) has ended by then.
sleep 5
if kill -0 "$program" 2>/dev/null; then
    cp "$folder/kavrel.exe" "$work/kavrel-installed.exe"
    status=0
    wine "$setup" /S || status=$?
    [ "$status" -eq 2 ] || fail "the setup over a running kavrel.exe ended with status $status, not 2"
    cmp -s "$folder/kavrel.exe" "$work/kavrel-installed.exe" || fail "a running kavrel.exe was replaced"
    kill "$program"
    wait "$program" 2>/dev/null || true
else
    status=0
    wait "$program" || status=$?
    fail "the installed kavrel.exe ended at once, with status $status: $(cat "$work/kavrel.log")"
fi

echo "-- installing over it"
printf 'damaged' >"$folder/README.txt"
rm "$folder/platforms/qwindows.dll"
wine "$setup" /S || fail "the setup over an installed Kavrel ended with status $?"
same_as_zip || fail "installing over an installed Kavrel did not replace its files"

echo "-- uninstalling silently"
printf 'a file of the user\r\n' >"$folder/notes.txt"
started=$(date +%s%N)
wine "$windows_folder\\uninstall.exe" /S || fail "the uninstaller ended with status $?"
# The uninstaller runs from a copy of itself in the temporary folder, so that it can remove its
# own file, and returns at once; it is done when the wine server has no program left.
[ -e "$folder/kavrel.exe" ] && echo "(the uninstaller returned before it had removed anything)"
timeout 120 wineserver -w || fail "the uninstaller was still running after two minutes"
echo "uninstalled in $(seconds_since "$started") s"

left=$(cd "$folder" && find . -mindepth 1 | sort)
[ "$left" = ./notes.txt ] ||
    fail "the install folder holds more than the user's file: $(tr '\n' ' ' <<<"$left")"
[ ! -e "$shortcut" ] || fail "the Start-menu shortcut is left"
[ -z "$(uninstall_values)" ] || fail "the uninstall key is left"
wine reg query 'HKCU\System\ZKEY' /v key 2>/dev/null | tr -d '\r' |
    grep -qE '^ +key +REG_SZ +record of the user$' || fail "the password record is gone"

[ "$failures" -eq 0 ] || { echo "setup-check: $failures failures" >&2; exit 1; }
echo "setup-check: the setup installs, refuses to replace a running program, repairs and uninstalls"
