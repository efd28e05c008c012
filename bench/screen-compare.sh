#!/usr/bin/env bash
# The encrypt-file screen's job on a 1 GiB file in the page cache, on the offscreen platform,
# beside kavrel-cli encrypt of the same file in the same run: the whole job's time, the longest
# wait of the window's events while the job runs, and how long Stop takes.
# Usage: bench/screen-compare.sh [WORK_FOLDER]   (default: build/bench-data; needs about 3 GiB free)
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$ROOT/scripts/common.sh"
WORK=${1:-$ROOT/build/bench-data}
BIN=$ROOT/build/bin

kavrel_install_missing
kavrel_build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DKAVREL_BENCHMARKS=ON >/dev/null
mkdir -p "$WORK"

source_file=$WORK/source-1g
if [ ! -f "$source_file" ] || [ "$(stat -c %s "$source_file")" -ne 1073741824 ]; then
    head -c 1073741824 /dev/urandom >"$source_file"
fi
cat "$source_file" >/dev/null

declare -A figure
while read -r name value; do figure[$name]=$value; done < <(
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
        "$BIN/kavrel_screen_bench" "$source_file" "$WORK" "$BIN/kavrel-cli" 3 2>/dev/null)

row() { printf '%-46s %12s %12s %7s   %s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "== encrypt-file screen, 1 GiB file in the page cache, new output (times: best of 3)"
echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
row "what" "screen" "kavrel-cli" "ratio" "goal"
row "whole job, wall clock (s)" "${figure[screen_seconds]}" "${figure[cli_seconds]}" \
    "$(ratio "${figure[screen_seconds]}" "${figure[cli_seconds]}")" "<= 1.2 x kavrel-cli"
row "whole job, CPU time (s)" "${figure[screen_cpu_seconds]}" "${figure[cli_cpu_seconds]}" \
    "$(ratio "${figure[screen_cpu_seconds]}" "${figure[cli_cpu_seconds]}")" "<= 1.2 x kavrel-cli"
row "longest gap between event-loop turns (ms)" "${figure[longest_event_gap_ms]}" "" "" \
    "< 20 ms (worst of 3 jobs)"
row "  of it the job's own CPU time, at most (ms)" "${figure[longest_event_gap_cpu_ms]}" "" "" \
    "(the rest: waiting for a processor or the disk)"
row "Stop click to the end of the job (ms)" "${figure[stop_ms]}" "" "" "< 100 ms (worst of 3)"
row "longest gap, output already 1 GiB (ms)" "${figure[overwrite_longest_event_gap_ms]}" "" "" \
    "(the file system truncates it)"
