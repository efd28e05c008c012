#!/usr/bin/env bash
# The encrypt-file screen's job on a 1 GiB file in the page cache, on the offscreen platform,
# beside kavrel-cli encrypt of the same file in the same run: the whole job's time, the longest
# wait of the window's events while the job runs, and how long Stop takes.
# Usage: bench/screen-compare.sh [WORK_FOLDER]   (default: build/bench-data; needs about 3 GiB free)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kavrel_bench_prepare "${1:-}"
kavrel_bench_source_1g
kavrel_bench_figures "$BIN/kavrel_screen_bench" "$SOURCE_1G" "$WORK" "$BIN/kavrel-cli" 3

row() { printf '%-46s %12s %12s %7s   %s\n' "$@"; }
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
