#!/usr/bin/env bash
# How the size of a job's blocks (kJobBlockSize in src/cipher/Job.h) bears on kavrel-cli's speed.
# Builds kavrel-cli once for each size, from a copy of the sources as they stand in the worktree
# with only that constant changed, then times, in rounds whose order rotates by one place every
# round (every run levelled as bench/compare.sh levels it, see bench/RunConditions.h):
#   - kavrel-cli encrypt of a 1 GiB file into a new output, as the build stands (flushed);
#   - the same with fsync and fdatasync made to return at once (libkavrel_no_flush.so loaded with
#     LD_PRELOAD): the job's cost in the page cache alone, as a new output that nothing depends
#     on is written by a build that does not flush it;
#   - kavrel-cli unpack of 1 GiB in 100 files into an empty folder, also without flushes;
#   - cp of the 1 GiB file, the yardstick, and the first size's encrypt without flushes once more
#     in another place of the round (the A/A row).
# Ratios are the medians of the rounds' own ratios to the first size.
# Usage: bench/block-size.sh [-n ROUNDS] [WORK_FOLDER]
#   ROUNDS: rounds (default 5, or $KAVREL_BENCH_ROUNDS); about 1.5 minutes each.
#   KAVREL_BENCH_BLOCK_SIZES: the sizes in bytes, the first the one the others are compared with
#     (default "131072 1048576 4194304").
#   WORK_FOLDER: default bench-data in the build folder; needs about 6 GiB free.
#   KAVREL_BENCH_BUILD: the build folder (default build/); the variants are built below it, in
#     block-size/SIZE.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kavrel_bench_prepare "kavrel-cli kavrel_measure kavrel_no_flush" 5 "" "$@"
read -r -a sizes <<<"${KAVREL_BENCH_BLOCK_SIZES:-131072 1048576 4194304}"
no_flush=$(cd "$BIN/.." && pwd)/bench/libkavrel_no_flush.so
[ -f "$no_flush" ] || { echo "$0: $no_flush was not built" >&2; exit 1; }

variants=$(cd "$BIN/.." && pwd)/block-size
for size in "${sizes[@]}"; do
    echo "building kavrel-cli with blocks of $size bytes" >&2
    tree=$variants/$size
    rm -rf "$tree/src"
    mkdir -p "$tree/src"
    (cd "$KAVREL_ROOT" && git ls-files -z --cached --others --exclude-standard |
        tar --null --no-recursion -T - -cf -) | tar -xf - -C "$tree/src"
    sed -i "s/^inline constexpr std::size_t kJobBlockSize = .*;/inline constexpr std::size_t kJobBlockSize = $size;/" \
        "$tree/src/src/cipher/Job.h"
    grep -q "kJobBlockSize = $size;" "$tree/src/src/cipher/Job.h" ||
        { echo "$0: cannot set the block size in Job.h" >&2; exit 1; }
    cmake -S "$tree/src" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKAVREL_BENCHMARKS=OFF -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$tree/build" --target kavrel-cli >/dev/null
done

kavrel_bench_source_1g
rm -rf "$WORK/block-files" "$WORK/block-unpacked"
mkdir -p "$WORK/block-files" "$WORK/block-unpacked"
(cd "$WORK/block-files" && split -n 100 -d "$SOURCE_1G" part)
"$BIN/kavrel-cli" pack "$WORK/block-archive" "$WORK"/block-files/* >"$WORK/block-key"
rm -rf "$WORK/block-files"

declare -A seconds=()
# run NAME [-c PATH]... [-w PATH]... -- COMMAND...: one run, levelled for a 1 GiB output.
run() {
    local name=$1 wall
    shift
    read -r wall _ < <("$BIN/kavrel_measure" -l 1073741824 -s "$WORK/level-scratch" "$@")
    seconds[$name]+="$wall "
}
# step JOB [SIZE]: one run of JOB (cp, encrypt, encrypt_no_flush, unpack_no_flush or
# encrypt_no_flush_again, the A/A twin of the first size's) with the kavrel-cli of blocks of SIZE.
step() {
    local job=$1 size=${2:-${sizes[0]}} cli no_flush_env=()
    cli=$variants/$size/build/bin/kavrel-cli
    [[ $job == *no_flush* ]] && no_flush_env=(env "LD_PRELOAD=$no_flush")
    case $job in
        cp) run cp -c "$WORK/block-copy" -w "$SOURCE_1G" -- cp "$SOURCE_1G" "$WORK/block-copy" ;;
        encrypt*)
            run "$job${2:+_$size}" -c "$WORK/block-encrypted" -w "$SOURCE_1G" -- \
                "${no_flush_env[@]}" sh -c "'$cli' encrypt '$SOURCE_1G' '$WORK/block-encrypted' >/dev/null" ;;
        unpack*)
            run "${job}_$size" -c "$WORK/block-unpacked" -w "$WORK/block-archive" -- \
                "${no_flush_env[@]}" sh -c "'$cli' unpack '$WORK/block-archive' '$WORK/block-unpacked' <'$WORK/block-key'" ;;
    esac
}
commands=(cp)
for size in "${sizes[@]}"; do
    commands+=("encrypt $size" "encrypt_no_flush $size" "unpack_no_flush $size")
done
commands+=(encrypt_no_flush_again)
first=${sizes[0]}

LOAD_BEFORE=$(kavrel_load)
for ((round = 0; round < ROUNDS; round++)); do
    for ((at = 0; at < ${#commands[@]}; at++)); do
        # shellcheck disable=SC2086  # a job and its size
        step ${commands[(at + round) % ${#commands[@]}]}
    done
done
LOAD_AFTER=$(kavrel_load)
rm -rf "$WORK/block-copy" "$WORK/block-encrypted" "$WORK/block-unpacked" "$WORK/block-archive" \
    "$WORK/block-key"

kavrel_bench_heading "kavrel-cli with blocks of each size, 1 GiB in the page cache, seconds" \
    "rounds of: cp, and for each size encrypt (flushed), encrypt and unpack (no flushes);" \
    "encrypt of the first size once more (the order rotating every round)"
row "median (min-max) of $ROUNDS rounds" "seconds" "first size's" "ratio" "" ""
aa=$(ratios "${seconds[encrypt_no_flush_again]}" "${seconds[encrypt_no_flush_$first]}")
row "A/A: encrypt, no flushes, $first / itself" "$(spread 2 "${seconds[encrypt_no_flush_again]}")" \
    "$(spread 2 "${seconds[encrypt_no_flush_$first]}")" "$(spread 2 "$aa")" "1.0 +- 0.1" \
    "$(met "$(median "$aa")" within 0.9-1.1)"
row "cp" "$(spread 2 "${seconds[cp]}")"
for job in encrypt encrypt_no_flush unpack_no_flush; do
    for size in "${sizes[@]}"; do
        row "$job, $((size / 1024)) KiB blocks" "$(spread 2 "${seconds[${job}_$size]}")" \
            "$(spread 2 "${seconds[${job}_$first]}")" \
            "$(spread 2 "$(ratios "${seconds[${job}_$size]}" "${seconds[${job}_$first]}")")"
    done
done
echo "against cp (median of the rounds' ratios)"
for size in "${sizes[@]}"; do
    row "  encrypt, no flushes, $((size / 1024)) KiB blocks / cp" "" "" \
        "$(spread 2 "$(ratios "${seconds[encrypt_no_flush_$size]}" "${seconds[cp]}")")"
done
