#!/usr/bin/env bash
# The archive screens' jobs on 1 GiB in 100 files in the page cache, on the offscreen platform,
# beside kavrel-cli pack and unpack of the same files in the same run: the whole job's time, the
# longest wait of the window's events while a job runs, and how long Stop takes.
# Usage: bench/archive-screen-compare.sh [WORK_FOLDER]
#        (default: build/bench-data; needs about 6 GiB free)
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kavrel_bench_prepare "${1:-}"

# 1 GiB of random bytes cut into 100 files.
files=$WORK/archive-files
if [ ! -d "$files" ] || [ "$(cat "$files"/* 2>/dev/null | wc -c)" -ne 1073741824 ]; then
    rm -rf "$files"
    mkdir -p "$files"
    head -c 1073741824 /dev/urandom | (cd "$files" && split -b 10737419 -a 3 -d - part)
fi
cat "$files"/* >/dev/null

kavrel_bench_figures "$BIN/kavrel_archive_screen_bench" "$files" "$WORK" 3

row() { printf '%-50s %12s %12s %7s   %s\n' "$@"; }
echo "== archive screens, 1 GiB in 100 files in the page cache (times: best of 3)"
echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for job in pack unpack; do
    echo
    row "$job" "screen" "kavrel-cli" "ratio" "goal"
    row "whole job, wall clock (s)" "${figure[${job}_screen_seconds]}" "${figure[${job}_cli_seconds]}" \
        "$(ratio "${figure[${job}_screen_seconds]}" "${figure[${job}_cli_seconds]}")" "<= 1.2 x kavrel-cli"
    row "whole job, CPU time (s)" "${figure[${job}_screen_cpu_seconds]}" \
        "${figure[${job}_cli_cpu_seconds]}" \
        "$(ratio "${figure[${job}_screen_cpu_seconds]}" "${figure[${job}_cli_cpu_seconds]}")" \
        "<= 1.2 x kavrel-cli"
    row "longest gap between event-loop turns (ms)" "${figure[${job}_longest_event_gap_ms]}" "" "" \
        "< 20 ms (worst of 3 jobs)"
    row "longest wait of a posted event (ms)" "${figure[${job}_longest_event_wait_ms]}" "" "" \
        "< 20 ms (worst of 3 jobs)"
    row "longest gap, replacing existing files (ms)" \
        "${figure[${job}_over_existing_longest_event_gap_ms]}" "" "" "< 20 ms"
    row "Stop click to the end of the job (ms)" "${figure[${job}_stop_ms]}" "" "" "< 100 ms (worst of 3)"
done
