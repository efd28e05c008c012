#!/usr/bin/env bash
# Checks that the Linux and the Windows kavrel-cli speak the same formats byte for byte: a file
# encrypted on one is decrypted on the other, the same key text and source give the same output on
# both, and an archive packed on one unpacks on the other to the very files (one of them with a
# Cyrillic name, which the archive spells in windows-1251).
#
# Usage: scripts/windows/cross-check.sh LINUX_KAVREL_CLI WINDOWS_KAVREL_CLI_EXE
# Runs the Windows program under wine (WINEPREFIX as set by the caller). Exit status 0: all agree.
set -euo pipefail

linux_cli=$(realpath "$1")
windows_cli=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"   # wine sees this folder as the current one (Z:\...), so relative names reach it as they are

linux() { "$linux_cli" "$@"; }
windows() { wine "$windows_cli" "$@"; }
# A key text as printed: alone on one line; the Windows console line end is dropped too.
first_line() { head -n 1 | tr -d '\r'; }
fail() {
    echo "cross-check: $*" >&2
    exit 1
}

# A source of an odd length, so the last byte is a partial one of the key stream's blocks.
head -c 1000003 /dev/urandom >source
printf 'Отчёт за квартал\r\n' >'отчёт.txt'
: >empty

key=$(linux encrypt source from-linux --key-length 37 | first_line)
printf '%s\n' "$key" | windows decrypt from-linux back-on-windows
cmp source back-on-windows || fail "a file encrypted on Linux did not decrypt on Windows"

key=$(windows encrypt source from-windows --key-length '$40' | first_line)
printf '%s\n' "$key" | linux decrypt from-windows back-on-linux
cmp source back-on-linux || fail "a file encrypted on Windows did not decrypt on Linux"

# The same key text and source: the same bytes out on both (the key here is a made-up one).
key=0110100111010001011100
printf '%s\n' "$key" | linux decrypt source same-linux
printf '%s\n' "$key" | windows decrypt source same-windows
cmp same-linux same-windows || fail "the same key and source gave different outputs"

# pack_and_unpack PACKER UNPACKER: an archive packed by one side, unpacked by the other.
pack_and_unpack() {
    local packer=$1 unpacker=$2 key name
    key=$("$packer" pack "packed-by-$packer" source 'отчёт.txt' empty | first_line)
    mkdir "unpacked-by-$unpacker"
    printf '%s\n' "$key" | "$unpacker" unpack "packed-by-$packer" "unpacked-by-$unpacker"
    for name in source 'отчёт.txt' empty; do
        cmp "$name" "unpacked-by-$unpacker/$name" ||
            fail "$name differs after packing on $packer and unpacking on $unpacker"
    done
}
pack_and_unpack linux windows
pack_and_unpack windows linux

echo "cross-check: the Linux and Windows kavrel-cli agree byte for byte"
