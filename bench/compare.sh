#!/usr/bin/env bash
# Speed and memory of Kavrel beside the yardsticks it is held to, the tool and its yardstick
# run one right after the other, so that both meet the same machine, the tool first in even
# rounds and the yardstick in odd ones, so that neither always runs in the wake of the other:
#   - the transform in memory against memcpy on the same 64 MiB buffer (repetitions of each,
#     interleaved at random);
#   - kavrel-cli encrypt and decrypt of a 1 GiB file in the page cache against cp of the same
#     file, and the peak memory of kavrel-cli;
#   - kavrel-cli pack of 1 GiB in 100 files against tar cf of the same files; kavrel-cli unpack
#     against tar xf, into an empty folder and over the same 100 files already there; their peak
#     memory beside that of a 10 MB archive.
# Figures are medians of the pairs with their spread (min-max); a ratio is the median of the
# pairs' ratios. Every measured run starts once its inputs are read into the page cache again and
# everything written before is on the disk (and a second later).
# Usage: bench/compare.sh [-n PAIRS] [WORK_FOLDER]
#   PAIRS: pairs of alternated runs (default 5, or $KAVREL_BENCH_PAIRS); about 45 s each.
#   WORK_FOLDER: default bench-data in the build folder; needs about 6 GiB free.
#   KAVREL_BENCH_BUILD: the build folder (default build/).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kavrel_bench_prepare "kavrel-cli kavrel_measure kavrel_transform_bench" "$@"

declare -A seconds=() kib=()
# run NAME [-c PATH]... [-w PATH]... -- COMMAND...: one run of COMMAND, timed by kavrel_measure
# (each -c PATH cleared first, each -w PATH read into the page cache); its wall-clock seconds and
# peak memory go to the end of seconds[NAME], kib[NAME].
run() {
    local name=$1 figures wall peak
    shift
    figures=$("$BIN/kavrel_measure" "$@")
    read -r wall peak _ <<<"$figures"
    seconds[$name]+="$wall "
    kib[$name]+="$peak "
}
# kavrel_row WHAT KAVREL YARDSTICK GOAL: a row of times with the ratio of each pair, whose median
# must be at most GOAL.
kavrel_row() {
    local pair_ratios
    pair_ratios=$(ratios "${seconds[$2]}" "${seconds[$3]}")
    row "$1" "$(spread 2 "${seconds[$2]}")" "$(spread 2 "${seconds[$3]}")" \
        "$(spread 2 "$pair_ratios")" "<= $4" "$(met "$(median "$pair_ratios")" '<=' "$4")"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
cli="'$BIN/kavrel-cli'"  # kavrel-cli, quoted for the command lines that sh -c runs
# in_turn ROUND TOOL YARDSTICK: runs the two functions, the tool first in even rounds.
in_turn() { if (($1 % 2 == 0)); then "$2"; "$3"; else "$3"; "$2"; fi; }

LOAD_BEFORE=$(kavrel_load)
transform=$("$BIN/kavrel_transform_bench" --benchmark_repetitions="$PAIRS" \
    --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null)
LOAD_AFTER=$(kavrel_load)
kavrel_bench_heading "transform in memory (64 MiB buffer), GB/s" \
    "$PAIRS repetitions of each, interleaved at random; the i-th of each make a pair"
row "median (min-max) of $PAIRS pairs" "kavrel" "memcpy" "kavrel / memcpy" "goal" "met"
speeds() { awk -F, -v name="\"$1\"" '$1 == name { printf "%s ", $6 / 1e9 }' <<<"$transform"; }
memcpy=$(speeds Memcpy)
while read -r key; do
    speed=$(speeds "Transform/$key")
    share=$(ratios "$speed" "$memcpy")
    if [ "$key" -le 4096 ]; then
        row "key length $key" "$(spread 2 "$speed")" "$(spread 2 "$memcpy")" "$(spread 2 "$share")" \
            ">= 0.50 x" "$(met "$(median "$share")" '>=' 0.5)"
    else
        row "key length $key" "$(spread 2 "$speed")" "$(spread 2 "$memcpy")" "$(spread 2 "$share")" \
            ">= 1 GB/s" "$(met "$(median "$speed")" '>=' 1)"
    fi
done < <(awk -F, '$1 ~ /^"Transform\/[0-9]+"$/ { split($1, n, "[/\"]"); print n[3] }' \
    <<<"$transform" | sort -nu)

echo
kavrel_bench_source_1g
LOAD_BEFORE=$(kavrel_load)
encrypt() {
    run encrypt -c "$WORK/encrypted" -w "$SOURCE_1G" -- \
        sh -c "$cli encrypt '$SOURCE_1G' '$WORK/encrypted' >/dev/null"
}
decrypt() {
    run decrypt -c "$WORK/decrypted" -w "$SOURCE_1G" -- \
        sh -c "echo 101101 | $cli decrypt '$SOURCE_1G' '$WORK/decrypted'"
}
cp_beside_encrypt() { run cp_encrypt -c "$WORK/copy" -w "$SOURCE_1G" -- cp "$SOURCE_1G" "$WORK/copy"; }
cp_beside_decrypt() { run cp_decrypt -c "$WORK/copy" -w "$SOURCE_1G" -- cp "$SOURCE_1G" "$WORK/copy"; }
for ((round = 0; round < PAIRS; round++)); do
    in_turn "$round" encrypt cp_beside_encrypt
    in_turn "$round" decrypt cp_beside_decrypt
done
LOAD_AFTER=$(kavrel_load)
kavrel_bench_heading "1 GiB file already in the page cache, into a new output, seconds" \
    "rounds of: kavrel-cli encrypt and cp, kavrel-cli decrypt and cp" \
    "(kavrel-cli first in even rounds, cp in odd ones)"
row "median (min-max) of $PAIRS pairs" "kavrel" "cp" "kavrel / cp" "goal" "met"
kavrel_row "kavrel-cli encrypt" encrypt cp_encrypt 1.5
kavrel_row "kavrel-cli decrypt" decrypt cp_decrypt 1.5
row "peak memory of kavrel-cli encrypt (MiB)" "$(mib "$(largest "${kib[encrypt]}")")" "" "" \
    "< 64" "$(met "$(largest "${kib[encrypt]}")" '<' 65536)"
rm -f "$WORK/copy" "$WORK/encrypted" "$WORK/decrypted"

echo
# The same bytes as above, cut into 100 files; and 100 files of 100 KiB (10 MB) for the memory
# yardstick.
rm -rf "$WORK/files" "$WORK/small" "$WORK/unpacked" "$WORK/untarred" "$WORK/small-unpacked"
mkdir -p "$WORK/files" "$WORK/small" "$WORK/unpacked" "$WORK/untarred" "$WORK/small-unpacked"
(cd "$WORK/files" && split -n 100 -d "$SOURCE_1G" part)
(cd "$WORK/small" && head -c 10240000 "$SOURCE_1G" | split -b 102400 -d - part)
cat "$WORK"/files/* >/dev/null
LOAD_BEFORE=$(kavrel_load)
# Each pack writes its key to pack-key, so the last one is the key of the archive there.
pack() {
    run pack -c "$WORK/archive" -w "$WORK/files" -- \
        sh -c "$cli pack '$WORK/archive' '$WORK'/files/* >'$WORK/pack-key'"
}
tar_cf() { run tar_cf -c "$WORK/archive.tar" -w "$WORK/files" -- tar cf "$WORK/archive.tar" -C "$WORK/files" .; }
unpack() {
    run unpack -c "$WORK/unpacked" -w "$WORK/archive" -- \
        sh -c "$cli unpack '$WORK/archive' '$WORK/unpacked' <'$WORK/pack-key'"
}
tar_xf() { run tar_xf -c "$WORK/untarred" -w "$WORK/archive.tar" -- tar xf "$WORK/archive.tar" -C "$WORK/untarred"; }
# Again, over the 100 files that the runs before left: each replaces them by new files.
unpack_over() {
    run unpack_over -w "$WORK/archive" -- \
        sh -c "$cli unpack '$WORK/archive' '$WORK/unpacked' <'$WORK/pack-key'"
}
tar_xf_over() { run tar_xf_over -w "$WORK/archive.tar" -- tar xf "$WORK/archive.tar" -C "$WORK/untarred"; }
for ((round = 0; round < PAIRS; round++)); do
    in_turn "$round" pack tar_cf
    in_turn "$round" unpack tar_xf
    in_turn "$round" unpack_over tar_xf_over
done
LOAD_AFTER=$(kavrel_load)
cmp -s "$WORK/files/part42" "$WORK/unpacked/part42" || { echo "unpacked files differ" >&2; exit 1; }
run small_pack -c "$WORK/small-archive" -- \
    sh -c "$cli pack '$WORK/small-archive' '$WORK'/small/* >'$WORK/pack-key'"
run small_unpack -c "$WORK/small-unpacked" -- \
    sh -c "$cli unpack '$WORK/small-archive' '$WORK/small-unpacked' <'$WORK/pack-key'"
kavrel_bench_heading "1 GiB in 100 files, in the page cache, seconds" \
    "rounds of: pack and tar cf; unpack and tar xf into an empty folder, then over its 100 files" \
    "(kavrel-cli first in even rounds, tar in odd ones)"
row "median (min-max) of $PAIRS pairs" "kavrel" "tar" "kavrel / tar" "goal" "met"
kavrel_row "kavrel-cli pack / tar cf" pack tar_cf 2
kavrel_row "kavrel-cli unpack / tar xf, empty folder" unpack tar_xf 2
kavrel_row "kavrel-cli unpack / tar xf, over 100 files" unpack_over tar_xf_over 1.2
row "peak memory (MiB)" "1 GiB archive" "10 MB archive" "1 GiB / 10 MB" "flat" ""
for job in pack unpack; do
    row "  of kavrel-cli $job" "$(mib "$(largest "${kib[$job]}")")" \
        "$(mib "$(largest "${kib[small_$job]}")")" \
        "$(ratio "$(largest "${kib[$job]}")" "$(largest "${kib[small_$job]}")")" "<= 1.2" \
        "$(met "$(ratio "$(largest "${kib[$job]}")" "$(largest "${kib[small_$job]}")")" '<=' 1.2)"
done
rm -rf "$WORK/files" "$WORK/small" "$WORK/unpacked" "$WORK/untarred" "$WORK/small-unpacked" \
    "$WORK/archive" "$WORK/archive.tar" "$WORK/small-archive" "$WORK/pack-key"
