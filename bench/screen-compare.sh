#!/usr/bin/env bash
# The single-file job screens on a 1 GiB file in the page cache, on the offscreen platform, each
# beside kavrel-cli doing the same job, the runs taking turns in an order that rotates every
# round:
#   - the encrypt-file screen against kavrel-cli encrypt, into a new output and over a 1 GiB
#     output already there; then how long Stop takes;
#   - the decrypt-file screen against kavrel-cli decrypt, likewise;
#   - the speed test screen against kavrel-cli speedtest, with a 1 GiB SpeedTest, and the screen
#     alone with the 1 MiB SpeedTest the build writes.
# Of each: the whole job's time, the gaps between turns of the window's event loop, the wait of an
# event posted meanwhile, how far the window program's memory rose; beside them the gaps of the
# event loop kept busy without a job, what the machine alone imposes. Every run starts with memory
# levelled (a scratch file as large as the output written and deleted just before it; see
# bench/RunConditions.h). Figures are medians of the rounds with their spread (min-max).
# Ends with the goals table in markdown (bench/compare.sh -s gathers it with its own).
# Usage: bench/screen-compare.sh [-n ROUNDS] [WORK_FOLDER]
#   ROUNDS: rounds (default 3, or $KAVREL_BENCH_ROUNDS); under a minute each, and about 2
#     minutes more in all.
#   WORK_FOLDER: default bench-data in the build folder; needs about 5 GiB free.
#   KAVREL_BENCH_BUILD: the build folder (default build/).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kavrel_bench_prepare "kavrel-cli kavrel_screen_bench speedtest-file" 3 "" "$@"
kavrel_bench_source_1g

for job in encrypt decrypt; do
    kavrel_bench_figures "$BIN/kavrel_screen_bench" "$job" "$SOURCE_1G" "$WORK" "$ROUNDS"
    case $job in
        encrypt) screen="encrypt-file screen" ;;
        decrypt) screen="decrypt-file screen" ;;
    esac
    kavrel_bench_heading "$screen beside kavrel-cli $job, 1 GiB file in the page cache" \
        "rounds of: screen and kavrel-cli into a new output, and over an output already there" \
        "(the order of the four rotating every round)"
    kavrel_bench_columns kavrel-cli
    echo "new output"
    kavrel_bench_job_rows "${job}_new" "$screen, 1 GiB into a new output" "kavrel-cli $job"
    echo "output already there (1 GiB, replaced by a new file)"
    kavrel_bench_job_rows "${job}_existing" "$screen, 1 GiB over an output already there" \
        "kavrel-cli $job"
    row "Stop click to the end of the job (ms)" "$(spread 1 "${figure[${job}_stop_ms]}")" "" "" \
        "< 100" "$(met "$(largest "${figure[${job}_stop_ms]}")" '<' 100)"
    kavrel_bench_busy_rows "longest gap of a run, alone (ms)" "${job}_busy_loop" \
        "longest gap, a thread deleting a 1 GiB file" "${job}_busy_loop_deleting"
    echo "   (Stop: at a quarter, half and three quarters of the job; met by the slowest)"
    echo
done

kavrel_bench_figures "$BIN/kavrel_screen_bench" speedtest "$SOURCE_1G" "$WORK" "$ROUNDS"
kavrel_bench_heading "speed test screen beside kavrel-cli speedtest, a 1 GiB SpeedTest in the page cache"
echo "   rounds of: screen and kavrel-cli (the screen first in even rounds, kavrel-cli in odd ones);"
echo "   each run makes its work file Temp and erases it"
kavrel_bench_columns kavrel-cli
echo "new work file"
kavrel_bench_job_rows speedtest_new "speed test screen, 1 GiB SpeedTest" "kavrel-cli speedtest"
shown_ratios=$(ratios "${figure[speedtest_new_screen_shown_seconds]}" \
    "${figure[speedtest_new_cli_shown_seconds]}")
row "  the run's seconds, as the test shows them" \
    "$(spread 2 "${figure[speedtest_new_screen_shown_seconds]}")" \
    "$(spread 2 "${figure[speedtest_new_cli_shown_seconds]}")" "$(spread 2 "$shown_ratios")" \
    "<= 1.1" "$(met "$(median "$shown_ratios")" '<=' 1.1)"
echo "work file already there: not applicable; a run never overwrites Temp (it fails instead)"
kavrel_bench_busy_rows "longest gap of a run, alone (ms)" speedtest_busy_loop
if [ -n "${figure[speedtest_shipped_gap_ms]:-}" ]; then
    echo "the build's 1 MiB SpeedTest, screen only"
    row "  whole job, wall clock (s)" "$(spread 3 "${figure[speedtest_shipped_screen_seconds]}")"
    kavrel_bench_gap_rows speedtest_shipped
fi
kavrel_bench_screen_goals "file and speed test screens"
echo
kavrel_goals_table
