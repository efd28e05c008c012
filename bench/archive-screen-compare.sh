#!/usr/bin/env bash
# The archive screens' jobs on 1 GiB in 100 files in the page cache, on the offscreen platform,
# beside kavrel-cli pack and unpack of the same files, the runs taking turns in an order that
# rotates every round: into a new archive or an empty folder, and over an archive or 100 files
# already there.
# Of each: the whole job's time, the gaps between turns of the window's event loop (also where the
# job moves from one file to the next), the wait of an event posted meanwhile, how far the window
# program's memory rose, how long Stop takes; beside them the gaps of the event loop kept busy
# without a job, what the machine alone imposes. Every run starts with memory levelled (a scratch
# file as large as the output written and deleted just before it; see bench/RunConditions.h).
# Figures are medians of the rounds with their spread (min-max).
# Ends with the goals table in markdown (bench/compare.sh -s gathers it with its own).
# Usage: bench/archive-screen-compare.sh [-n ROUNDS] [WORK_FOLDER]
#   ROUNDS: rounds (default 3, or $KAVREL_BENCH_ROUNDS); under a minute each, and about 3
#     minutes more in all.
#   WORK_FOLDER: default bench-data in the build folder; needs about 10 GiB free.
#   KAVREL_BENCH_BUILD: the build folder (default build/).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kavrel_bench_prepare "kavrel-cli kavrel_archive_screen_bench" 3 "" "$@"

# 1 GiB of random bytes cut into 100 files.
files=$WORK/archive-files
if [ ! -d "$files" ] || [ "$(cat "$files"/* 2>/dev/null | wc -c)" -ne 1073741824 ]; then
    rm -rf "$files"
    mkdir -p "$files"
    head -c 1073741824 /dev/urandom | (cd "$files" && split -b 10737419 -a 3 -d - part)
fi
cat "$files"/* >/dev/null

kavrel_bench_figures "$BIN/kavrel_archive_screen_bench" "$files" "$WORK" "$ROUNDS"

kavrel_bench_heading "archive screens beside kavrel-cli, 1 GiB in 100 files in the page cache" \
    "rounds of: pack (screen and kavrel-cli) into a new archive, and over an archive there;" \
    "unpack (screen and kavrel-cli) into an empty folder, and over 100 files there" \
    "(the order of the eight rotating every round)"
kavrel_bench_columns kavrel-cli
for job in pack unpack; do
    case $job in
        pack) over="archive already there (1 GiB, replaced by a new file)" ;;
        unpack) over="files already there (100 x 10 MB, each replaced by a new file)" ;;
    esac
    for when in new existing; do
        case $job-$when in
            pack-new) what="archive encryption screen, into a new archive" ;;
            pack-existing) what="archive encryption screen, over a 1 GiB archive there" ;;
            unpack-new) what="archive decryption screen, into an empty folder" ;;
            unpack-existing) what="archive decryption screen, over 100 files there" ;;
        esac
        case $when in
            new) echo "$job, new outputs" ;;
            existing) echo "$job, $over" ;;
        esac
        kavrel_bench_job_rows "${job}_${when}" "$what" "kavrel-cli $job"
        row "    longest gap at a file boundary (ms)" \
            "$(spread 1 "${figure[${job}_${when}_boundary_gap_ms]}")" "" "" "< 20" \
            "$(met "$(median "${figure[${job}_${when}_boundary_gap_ms]}")" '<' 20)"
        row "    longest gap elsewhere (ms)" "$(spread 1 "${figure[${job}_${when}_other_gap_ms]}")"
    done
    row "$job: Stop click to the end of the job (ms)" "$(spread 1 "${figure[${job}_stop_ms]}")" \
        "" "" "< 100" "$(met "$(largest "${figure[${job}_stop_ms]}")" '<' 100)"
done
kavrel_bench_busy_rows "longest gap of a run, alone (ms)" busy_loop \
    "longest gap, a thread deleting a 1 GiB file" busy_loop_deleting_file \
    "longest gap, a thread deleting 100 x 10 MB" busy_loop_deleting_files
echo "   (a file boundary: a pack opening its next file, an unpack creating its next file;"
echo "    Stop: at a quarter, half and three quarters of the job; met by the slowest)"
kavrel_bench_screen_goals "archive screens"
echo
kavrel_goals_table
