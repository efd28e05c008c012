#!/usr/bin/env bash
# Speed and memory of Kavrel beside the yardsticks it is held to:
#   - the transform in memory against memcpy on the same 64 MiB buffer (repetitions of each,
#     interleaved at random);
#   - kavrel-cli encrypt and decrypt of a 1 GiB file in the page cache into a new output against
#     cp of the same file; kavrel-cli encrypt over a 1 GiB output already there against cp over
#     a copy already there followed by `sync` of the copy; kavrel-cli encrypt against itself in
#     another place of the round (the A/A row: what the harness alone makes of two equal runs);
#     the peak memory of kavrel-cli;
#   - kavrel-cli pack of 1 GiB in 100 files against tar cf of the same files; kavrel-cli unpack
#     against tar xf into an empty folder, and over the same 100 files already there against
#     tar xf followed by `sync` of the files it wrote; their peak memory beside that of a 10 MB
#     archive.
# The commands of each group run in rounds, one right after the other, in an order that rotates
# by one place every round. Every run starts with its inputs read into the page cache again,
# everything written before on the disk (and a second later), then memory levelled: a scratch
# file as large as the run's output written and deleted just before it (bench/RunConditions.h),
# so that no command wins by following a large delete. An output into a new file or an empty
# folder is deleted right after its run, before the disk takes it in, so that no command pays for
# the one before it while the disk is still busy with its output (bench/measure.cpp). Figures are
# medians of the rounds with their spread (min-max); a ratio is the median of the rounds' own
# ratios.
# Ends with the goals table in markdown, ready for README.
# Usage: bench/compare.sh [-n ROUNDS] [-s] [WORK_FOLDER]
#   ROUNDS: rounds (default 3, or $KAVREL_BENCH_ROUNDS); about a minute each, and 2.5 minutes
#     more in all (about 5.5 minutes for the default on the development machine); more rounds
#     narrow the medians on a noisy machine (-n 7 or 9, say).
#   -s: also run bench/screen-compare.sh and bench/archive-screen-compare.sh with as many rounds,
#     and gather their goals into the same table (about 1.5 minutes more per round, and 4 more in
#     all).
#   WORK_FOLDER: default bench-data in the build folder; needs about 6 GiB free (10 with -s).
#   KAVREL_BENCH_BUILD: the build folder (default build/).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kavrel_bench_prepare "kavrel-cli kavrel_measure kavrel_transform_bench" 3 s "$@"

declare -A seconds=() kib=()
LEVEL_BYTES=1073741824  # the outputs of every timed run below are 1 GiB
# run NAME [-c PATH]... [-o PATH]... [-w PATH]... -- COMMAND...: one run of COMMAND, timed by
# kavrel_measure (each -c PATH cleared first, each -o PATH cleared first and deleted right after
# the run, before the disk takes it in; each -w PATH read into the page cache, memory levelled
# for a 1 GiB output); its wall-clock seconds and peak memory go to the end of seconds[NAME],
# kib[NAME].
run() {
    local name=$1 figures wall peak
    shift
    figures=$("$BIN/kavrel_measure" -l "$LEVEL_BYTES" -s "$WORK/level-scratch" "$@")
    read -r wall peak _ <<<"$figures"
    seconds[$name]+="$wall "
    kib[$name]+="$peak "
}
# rounds COMMAND...: ROUNDS rounds of the COMMANDs (functions), rotated by one place each round.
rounds() {
    local commands=("$@") round at
    for ((round = 0; round < ROUNDS; round++)); do
        for ((at = 0; at < ${#commands[@]}; at++)); do
            "${commands[(at + round) % ${#commands[@]}]}"
        done
    done
}
# kavrel_row WHAT KAVREL YARDSTICK YARDSTICK_NAME OPERATOR GOAL: a row of times with the ratio of
# each round, whose median must meet OPERATOR GOAL (see met); in the goals table too. OPERATOR
# none: a row for comparison, with no goal.
kavrel_row() {
    local pair_ratios goal verdict=""
    pair_ratios=$(ratios "${seconds[$2]}" "${seconds[$3]}")
    case $5 in
        within) goal="1.0 +- 0.1" ;;
        none) goal="(none)" ;;
        *) goal="$5 $6" ;;
    esac
    [ "$5" = none ] || verdict=$(met "$(median "$pair_ratios")" "$5" "$6")
    row "$1" "$(spread 2 "${seconds[$2]}")" "$(spread 2 "${seconds[$3]}")" \
        "$(spread 2 "$pair_ratios")" "$goal" "$verdict"
    kavrel_goal "$1" "$(spread 2 "${seconds[$2]}") s" "$4" "$(spread 2 "${seconds[$3]}") s" \
        "$(spread 2 "$pair_ratios")" "$goal" "$verdict"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
cli="'$BIN/kavrel-cli'"  # kavrel-cli, quoted for the command lines that sh -c runs

LOAD_BEFORE=$(kavrel_load)
transform=$("$BIN/kavrel_transform_bench" --benchmark_repetitions="$ROUNDS" \
    --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null)
LOAD_AFTER=$(kavrel_load)
kavrel_bench_heading "transform in memory (64 MiB buffer), GB/s" \
    "$ROUNDS repetitions of each, interleaved at random; the i-th of each make a pair"
row "median (min-max) of $ROUNDS pairs" "kavrel" "memcpy" "kavrel / memcpy" "goal" "met"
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
# What the runs over an output already there replace; each command has outputs of its own.
cp "$SOURCE_1G" "$WORK/encrypted-over"
cp "$SOURCE_1G" "$WORK/copy-over"
LOAD_BEFORE=$(kavrel_load)
encrypt() {
    run encrypt -o "$WORK/encrypted" -w "$SOURCE_1G" -- \
        sh -c "$cli encrypt '$SOURCE_1G' '$WORK/encrypted' >/dev/null"
}
copy() { run cp -o "$WORK/copy" -w "$SOURCE_1G" -- cp "$SOURCE_1G" "$WORK/copy"; }
# The floor of any program that reads each block and writes it back (cp copies inside the kernel):
# dd in blocks of Kavrel's size, with no transform.
copy_by_blocks() {
    run dd -o "$WORK/dd-copy" -w "$SOURCE_1G" -- \
        dd if="$SOURCE_1G" of="$WORK/dd-copy" bs=1M status=none
}
decrypt() {
    run decrypt -o "$WORK/decrypted" -w "$SOURCE_1G" -- \
        sh -c "echo 101101 | $cli decrypt '$SOURCE_1G' '$WORK/decrypted'"
}
copy_sync_over() {
    run cp_sync_over -w "$SOURCE_1G" -- \
        sh -c "cp '$SOURCE_1G' '$WORK/copy-over' && sync '$WORK/copy-over'"
}
encrypt_over() {
    run encrypt_over -w "$SOURCE_1G" -- \
        sh -c "$cli encrypt '$SOURCE_1G' '$WORK/encrypted-over' >/dev/null"
}
# The A/A twin: the same command as encrypt, in another place of the round.
encrypt_again() {
    run encrypt_again -o "$WORK/encrypted-again" -w "$SOURCE_1G" -- \
        sh -c "$cli encrypt '$SOURCE_1G' '$WORK/encrypted-again' >/dev/null"
}
rounds encrypt copy decrypt copy_sync_over encrypt_over encrypt_again copy_by_blocks
LOAD_AFTER=$(kavrel_load)
kavrel_bench_heading "1 GiB file already in the page cache, seconds" \
    "rounds of: kavrel-cli encrypt, cp, kavrel-cli decrypt into new outputs; cp over a copy there" \
    "followed by sync of it, kavrel-cli encrypt over an output there; kavrel-cli encrypt again;" \
    "dd bs=1M into a new output (the order rotating every round)"
row "median (min-max) of $ROUNDS rounds" "kavrel" "yardstick" "kavrel / yardstick" "goal" "met"
kavrel_row "A/A: kavrel-cli encrypt / itself in another place" encrypt_again encrypt \
    "kavrel-cli encrypt" within 0.9-1.1
kavrel_row "kavrel-cli encrypt 1 GiB, new output / cp" encrypt cp "cp" '<=' 1.1
kavrel_row "kavrel-cli decrypt 1 GiB, new output / cp" decrypt cp "cp" '<=' 1.1
# No goal: what reading each block and writing it back costs beside cp's copy in the kernel.
kavrel_row "floor: dd bs=1M, no transform / cp" dd cp "cp" none
kavrel_row "kavrel-cli encrypt 1 GiB, new output / dd bs=1M" encrypt dd "dd bs=1M" none
kavrel_row "kavrel-cli encrypt over a 1 GiB output / cp + sync" encrypt_over cp_sync_over \
    "cp a b && sync b, b there" '<=' 1.2
row "peak memory of kavrel-cli encrypt (MiB)" "$(mib "$(largest "${kib[encrypt]}")")" "" "" \
    "< 64" "$(met "$(largest "${kib[encrypt]}")" '<' 65536)"
kavrel_goal "peak memory of kavrel-cli encrypt, 1 GiB" "$(mib "$(largest "${kib[encrypt]}")") MiB" \
    "" "" "" "< 64 MiB" "$(met "$(largest "${kib[encrypt]}")" '<' 65536)"
rm -f "$WORK/copy" "$WORK/copy-over" "$WORK/encrypted" "$WORK/encrypted-over" \
    "$WORK/encrypted-again" "$WORK/decrypted"

echo
# The same bytes as above, cut into 100 files; and 100 files of 100 KiB (10 MB) for the memory
# yardstick. Every unpack reads the archive packed here, every tar xf the tar file made here;
# the runs over files already there have folders of their own, filled here.
folders=(unpacked untarred unpacked-over untarred-over small-unpacked)
rm -rf "$WORK/files" "$WORK/small" "${folders[@]/#/$WORK/}"
mkdir -p "$WORK/files" "$WORK/small" "${folders[@]/#/$WORK/}"
(cd "$WORK/files" && split -n 100 -d "$SOURCE_1G" part)
(cd "$WORK/small" && head -c 10240000 "$SOURCE_1G" | split -b 102400 -d - part)
"$BIN/kavrel-cli" pack "$WORK/unpacked-by-all" "$WORK"/files/* >"$WORK/pack-key"
tar cf "$WORK/untarred-by-all.tar" -C "$WORK/files" .
"$BIN/kavrel-cli" unpack "$WORK/unpacked-by-all" "$WORK/unpacked-over" <"$WORK/pack-key"
tar xf "$WORK/untarred-by-all.tar" -C "$WORK/untarred-over"
LOAD_BEFORE=$(kavrel_load)
pack() {
    run pack -o "$WORK/archive" -w "$WORK/files" -- \
        sh -c "$cli pack '$WORK/archive' '$WORK'/files/* >/dev/null"
}
tar_cf() { run tar_cf -o "$WORK/archive.tar" -w "$WORK/files" -- tar cf "$WORK/archive.tar" -C "$WORK/files" .; }
unpack() {
    run unpack -o "$WORK/unpacked" -w "$WORK/unpacked-by-all" -- \
        sh -c "$cli unpack '$WORK/unpacked-by-all' '$WORK/unpacked' <'$WORK/pack-key'"
}
tar_xf() {
    run tar_xf -o "$WORK/untarred" -w "$WORK/untarred-by-all.tar" -- \
        tar xf "$WORK/untarred-by-all.tar" -C "$WORK/untarred"
}
# Over the 100 files there: each replaces them by new files.
unpack_over() {
    run unpack_over -w "$WORK/unpacked-by-all" -- \
        sh -c "$cli unpack '$WORK/unpacked-by-all' '$WORK/unpacked-over' <'$WORK/pack-key'"
}
tar_xf_sync_over() {
    run tar_xf_sync_over -w "$WORK/untarred-by-all.tar" -- \
        sh -c "tar xf '$WORK/untarred-by-all.tar' -C '$WORK/untarred-over' && sync '$WORK'/untarred-over/*"
}
rounds pack tar_cf unpack tar_xf unpack_over tar_xf_sync_over
LOAD_AFTER=$(kavrel_load)
# The unpacks into an empty folder leave nothing (their files are deleted after each run): the
# last unpack over the files there shows what they wrote, and the small unpack below what an
# unpack into an empty folder writes.
cmp -s "$WORK/files/part42" "$WORK/unpacked-over/part42" || { echo "unpacked files differ" >&2; exit 1; }
LEVEL_BYTES=10240000
run small_pack -c "$WORK/small-archive" -- \
    sh -c "$cli pack '$WORK/small-archive' '$WORK'/small/* >'$WORK/small-key'"
run small_unpack -c "$WORK/small-unpacked" -- \
    sh -c "$cli unpack '$WORK/small-archive' '$WORK/small-unpacked' <'$WORK/small-key'"
cmp -s "$WORK/small/part42" "$WORK/small-unpacked/part42" || { echo "unpacked files differ" >&2; exit 1; }
kavrel_bench_heading "1 GiB in 100 files, in the page cache, seconds" \
    "rounds of: pack and tar cf; unpack and tar xf into an empty folder; unpack, and tar xf" \
    "followed by sync of the files, over 100 files there (the order rotating every round)"
row "median (min-max) of $ROUNDS rounds" "kavrel" "tar" "kavrel / tar" "goal" "met"
kavrel_row "kavrel-cli pack 100 x 10 MiB / tar cf" pack tar_cf "tar cf" '<=' 1.0
kavrel_row "kavrel-cli unpack, empty folder / tar xf" unpack tar_xf "tar xf" '<=' 1.0
kavrel_row "kavrel-cli unpack over 100 files / tar xf + sync" unpack_over tar_xf_sync_over \
    "tar xf && sync FILES, files there" '<=' 1.2
row "peak memory (MiB)" "1 GiB archive" "10 MB archive" "1 GiB / 10 MB" "flat" ""
for job in pack unpack; do
    growth=$(ratio "$(largest "${kib[$job]}")" "$(largest "${kib[small_$job]}")")
    row "  of kavrel-cli $job" "$(mib "$(largest "${kib[$job]}")")" \
        "$(mib "$(largest "${kib[small_$job]}")")" "$growth" "<= 1.2" "$(met "$growth" '<=' 1.2)"
    kavrel_goal "peak memory of kavrel-cli $job, 1 GiB" "$(mib "$(largest "${kib[$job]}")") MiB" \
        "the same for 10 MB" "$(mib "$(largest "${kib[small_$job]}")") MiB" "$growth" \
        "<= 1.2 (flat)" "$(met "$growth" '<=' 1.2)"
done
rm -rf "$WORK/files" "$WORK/small" "${folders[@]/#/$WORK/}" "$WORK/archive" "$WORK/archive.tar" \
    "$WORK/small-archive" "$WORK/pack-key" "$WORK/small-key" "$WORK/unpacked-by-all" \
    "$WORK/untarred-by-all.tar"

if [ -n "${OPTIONS[s]:-}" ]; then
    echo
    # The screen scripts take the same rounds and work folder, and add to this goals table.
    "$(dirname "${BASH_SOURCE[0]}")/screen-compare.sh" -n "$ROUNDS" "$WORK" | sed '/^Goals: /,$d'
    echo
    "$(dirname "${BASH_SOURCE[0]}")/archive-screen-compare.sh" -n "$ROUNDS" "$WORK" |
        sed '/^Goals: /,$d'
fi
echo
kavrel_goals_table
