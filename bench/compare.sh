#!/usr/bin/env bash
# Speed and memory of Kavrel beside the yardsticks it is held to, side by side in one run:
#   - the transform in memory against memcpy on the same 64 MiB buffer;
#   - kavrel-cli encrypt of a 1 GiB file in the page cache against cp of the same file, and the
#     peak memory of kavrel-cli.
# Usage: bench/compare.sh [WORK_FOLDER]   (default: build/bench-data; needs about 3 GiB free)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/common.sh"
WORK=${1:-$ROOT/build/bench-data}
BIN=$ROOT/build/bin

kavrel_install_missing
kavrel_build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DKAVREL_BENCHMARKS=ON >/dev/null
mkdir -p "$WORK"

row() { printf '%-44s %14s %14s %9s   %s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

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
source_file=$WORK/source-1g
if [ ! -f "$source_file" ] || [ "$(stat -c %s "$source_file")" -ne 1073741824 ]; then
    head -c 1073741824 /dev/urandom >"$source_file"
fi
cat "$source_file" >/dev/null
read -r cp_seconds cp_kib < <("$BIN/kavrel_measure" -n 3 -- cp "$source_file" "$WORK/copy")
read -r enc_seconds enc_kib < <("$BIN/kavrel_measure" -n 3 -- sh -c \
    "'$BIN/kavrel-cli' encrypt '$source_file' '$WORK/encrypted' >/dev/null")
read -r dec_seconds dec_kib < <("$BIN/kavrel_measure" -n 3 -- sh -c \
    "echo 101101 | '$BIN/kavrel-cli' decrypt '$WORK/encrypted' '$WORK/decrypted'")
row "what" "kavrel (s)" "cp (s)" "ratio" "goal"
row "kavrel-cli encrypt" "$enc_seconds" "$cp_seconds" "$(ratio "$enc_seconds" "$cp_seconds")" "<= 1.5 x cp"
row "kavrel-cli decrypt" "$dec_seconds" "$cp_seconds" "$(ratio "$dec_seconds" "$cp_seconds")" "<= 1.5 x cp"
row "peak memory of kavrel-cli encrypt (MiB)" "$(ratio "$enc_kib" 1024)" "" "" "< 64 MiB"
rm -f "$WORK/copy" "$WORK/encrypted" "$WORK/decrypted"
