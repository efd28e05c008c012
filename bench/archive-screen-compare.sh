#!/usr/bin/env bash
# The archive screens' jobs on 1 GiB in 100 files in the page cache, on the offscreen platform,
# beside kavrel-cli pack and unpack of the same files, the two run one right after the other (the
# screen first in even rounds, kavrel-cli in odd ones): into a new archive or an empty folder, and
# over the archive or the 100 files left by the run before.
# Of each: the whole job's time, the gaps between turns of the window's event loop (also where the
# job moves from one file to the next), the wait of an event posted meanwhile, how long Stop takes;
# beside them the gaps of the event loop kept busy without a job, what the machine alone imposes.
# Figures are medians of the pairs with their spread (min-max).
# Usage: bench/archive-screen-compare.sh [-n PAIRS] [WORK_FOLDER]
#   PAIRS: rounds of paired runs (default 5, or $KAVREL_BENCH_PAIRS); about 35 s each.
#   WORK_FOLDER: default bench-data in the build folder; needs about 6 GiB free.
#   KAVREL_BENCH_BUILD: the build folder (default build/).
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kavrel_bench_prepare "kavrel-cli kavrel_archive_screen_bench" "$@"

# 1 GiB of random bytes cut into 100 files.
files=$WORK/archive-files
if [ ! -d "$files" ] || [ "$(cat "$files"/* 2>/dev/null | wc -c)" -ne 1073741824 ]; then
    rm -rf "$files"
    mkdir -p "$files"
    head -c 1073741824 /dev/urandom | (cd "$files" && split -b 10737419 -a 3 -d - part)
fi
cat "$files"/* >/dev/null

kavrel_bench_figures "$BIN/kavrel_archive_screen_bench" "$files" "$WORK" "$PAIRS"

kavrel_bench_heading "archive screens beside kavrel-cli, 1 GiB in 100 files in the page cache" \
    "rounds of: pack (screen and kavrel-cli) into a new archive, then over the one left;" \
    "unpack (screen and kavrel-cli) into an empty folder, then over the 100 files left" \
    "(the screen first in even rounds, kavrel-cli in odd ones)"
kavrel_bench_columns kavrel-cli
for job in pack unpack; do
    case $job in
        pack) over="archive already there (1 GiB, replaced by a new file)" ;;
        unpack) over="files already there (100 x 10 MB, each replaced by a new file)" ;;
    esac
    for when in new existing; do
        case $when in
            new) echo "$job, new outputs" ;;
            existing) echo "$job, $over" ;;
        esac
        kavrel_bench_job_rows "${job}_${when}"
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
