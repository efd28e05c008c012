#!/usr/bin/env bash
# Speed and memory of Kavrel beside the yardsticks it is held to, side by side in one run:
#   - the transform in memory against memcpy on the same 64 MiB buffer;
#   - kavrel-cli encrypt of a 1 GiB file in the page cache against cp of the same file, and the
#     peak memory of kavrel-cli;
#   - kavrel-cli pack of 1 GiB in 100 files against tar cf of the same files, kavrel-cli unpack
#     against tar xf, and their peak memory beside that of a 10 MB archive.
# Usage: bench/compare.sh [WORK_FOLDER]   (default: build/bench-data; needs about 6 GiB free)
# shellcheck disable=SC2154  # the figures' variables are set by measure, below
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kavrel_bench_prepare "${1:-}"

row() { printf '%-44s %14s %14s %9s   %s\n' "$@"; }
# measure SECONDS KIB RUNS OUTPUT COMMAND...: the best wall-clock seconds of RUNS runs of COMMAND
# into the variable named SECONDS, the largest peak memory of a run (KiB) into the one named KIB.
# Every run writes OUTPUT (a file, or a folder's contents) afresh, with nothing of the runs before
# it left to write back to the disk.
measure() { read -r "$1" "$2" < <("$BIN/kavrel_measure" -n "$3" -c "$4" -- "${@:5}"); }
cli="'$BIN/kavrel-cli'"  # kavrel-cli, quoted for the command lines that sh -c runs

echo "== transform in memory (64 MiB buffer), GB/s"
row "what" "kavrel" "memcpy" "ratio" "goal"
"$BIN/kavrel_transform_bench" --benchmark_format=csv 2>/dev/null | awk -F, '
    /^"Memcpy"/ { memcpy = $6 / 1e9 }
    /^"Transform\// { split($1, name, "/"); gsub(/"/, "", name[2]); key[++n] = name[2]; speed[n] = $6 / 1e9 }
    END {
        for (i = 1; i <= n; i++) {
            goal = (key[i] + 0 <= 4096) ? ">= 0.50 of memcpy" : ">= 1 GB/s"
            printf "%-44s %14.2f %14.2f %9.2f   %s\n", "key length " key[i], speed[i], memcpy, speed[i] / memcpy, goal
        }
    }'

echo
echo "== 1 GiB file already in the page cache, best of 3 runs"
kavrel_bench_source_1g
measure cp_seconds cp_kib 3 "$WORK/copy" cp "$SOURCE_1G" "$WORK/copy"
measure enc_seconds enc_kib 3 "$WORK/encrypted" \
    sh -c "$cli encrypt '$SOURCE_1G' '$WORK/encrypted' >/dev/null"
measure dec_seconds dec_kib 3 "$WORK/decrypted" \
    sh -c "echo 101101 | $cli decrypt '$SOURCE_1G' '$WORK/decrypted'"
row "what" "kavrel (s)" "cp (s)" "ratio" "goal"
row "kavrel-cli encrypt" "$enc_seconds" "$cp_seconds" "$(ratio "$enc_seconds" "$cp_seconds")" "<= 1.5 x cp"
row "kavrel-cli decrypt" "$dec_seconds" "$cp_seconds" "$(ratio "$dec_seconds" "$cp_seconds")" "<= 1.5 x cp"
row "peak memory of kavrel-cli encrypt (MiB)" "$(ratio "$enc_kib" 1024)" "" "" "< 64 MiB"
rm -f "$WORK/copy" "$WORK/encrypted" "$WORK/decrypted"

echo
echo "== 1 GiB in 100 files, in the page cache, best of 3 runs"
# The same bytes as above, cut into 100 files; and 100 files of 100 KiB (10 MB) for the memory yardstick.
rm -rf "$WORK/files" "$WORK/small" "$WORK/unpacked" "$WORK/untarred" "$WORK/small-unpacked"
mkdir -p "$WORK/files" "$WORK/small" "$WORK/unpacked" "$WORK/untarred" "$WORK/small-unpacked"
(cd "$WORK/files" && split -n 100 -d "$SOURCE_1G" part)
(cd "$WORK/small" && head -c 10240000 "$SOURCE_1G" | split -b 102400 -d - part)
cat "$WORK"/files/* >/dev/null
# Each pack writes its key to pack-key, so the last one is the key of the archive left behind.
measure pack_seconds pack_kib 3 "$WORK/archive" \
    sh -c "$cli pack '$WORK/archive' '$WORK'/files/* >'$WORK/pack-key'"
measure tar_seconds tar_kib 3 "$WORK/archive.tar" tar cf "$WORK/archive.tar" -C "$WORK/files" .
measure unpack_seconds unpack_kib 3 "$WORK/unpacked" \
    sh -c "$cli unpack '$WORK/archive' '$WORK/unpacked' <'$WORK/pack-key'"
measure untar_seconds untar_kib 3 "$WORK/untarred" tar xf "$WORK/archive.tar" -C "$WORK/untarred"
cmp -s "$WORK/files/part42" "$WORK/unpacked/part42" || { echo "unpacked files differ" >&2; exit 1; }
measure _ small_pack_kib 1 "$WORK/small-archive" \
    sh -c "$cli pack '$WORK/small-archive' '$WORK'/small/* >'$WORK/pack-key'"
measure _ small_unpack_kib 1 "$WORK/small-unpacked" \
    sh -c "$cli unpack '$WORK/small-archive' '$WORK/small-unpacked' <'$WORK/pack-key'"
row "what" "kavrel (s)" "tar (s)" "ratio" "goal"
row "kavrel-cli pack / tar cf" "$pack_seconds" "$tar_seconds" "$(ratio "$pack_seconds" "$tar_seconds")" "<= 2 x tar"
row "kavrel-cli unpack / tar xf" "$unpack_seconds" "$untar_seconds" "$(ratio "$unpack_seconds" "$untar_seconds")" "<= 2 x tar"
row "what" "1 GiB (MiB)" "10 MB (MiB)" "ratio" "goal"
row "peak memory of kavrel-cli pack" "$(ratio "$pack_kib" 1024)" "$(ratio "$small_pack_kib" 1024)" \
    "$(ratio "$pack_kib" "$small_pack_kib")" "flat in archive size"
row "peak memory of kavrel-cli unpack" "$(ratio "$unpack_kib" 1024)" "$(ratio "$small_unpack_kib" 1024)" \
    "$(ratio "$unpack_kib" "$small_unpack_kib")" "flat in archive size"
rm -rf "$WORK/files" "$WORK/small" "$WORK/unpacked" "$WORK/untarred" "$WORK/small-unpacked" \
    "$WORK/archive" "$WORK/archive.tar" "$WORK/small-archive" "$WORK/pack-key"
