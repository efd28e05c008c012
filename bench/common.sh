# Shared by the bench/*compare.sh scripts: the options, the build, the work folder, the test files,
# the figures, and the tables of medians and spreads of paired runs.
# shellcheck shell=bash source-path=SCRIPTDIR
# shellcheck disable=SC2034  # WORK, BIN, PAIRS, SOURCE_1G and figure are for the scripts that source this

# shellcheck source=../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

# Figures are written with a decimal point whatever the user's locale.
export LC_ALL=C

# kavrel_bench_prepare "TARGET..." [-n PAIRS] [WORK_FOLDER]
# Installs the packages that are missing, builds the TARGETs in the build folder (Release, with the
# benchmarks): $KAVREL_BENCH_BUILD, default build/. Sets PAIRS, the number of pairs of
# runs (-n, or $KAVREL_BENCH_PAIRS, default 5); WORK, the work folder (default bench-data in the
# build folder, created if need be); BIN, the programs' folder.
kavrel_bench_prepare() {
    local targets=$1 option OPTIND=1
    shift
    PAIRS=${KAVREL_BENCH_PAIRS:-5}
    while getopts n: option; do
        case $option in
            n) PAIRS=$OPTARG ;;
            *) echo "usage: $0 [-n PAIRS] [WORK_FOLDER]" >&2; exit 2 ;;
        esac
    done
    shift $((OPTIND - 1))
    if ! [[ $PAIRS =~ ^[1-9][0-9]*$ ]]; then
        echo "$0: PAIRS must be a whole number from 1" >&2
        exit 2
    fi
    local build=${KAVREL_BENCH_BUILD:-$KAVREL_ROOT/build}
    mkdir -p "$build"
    build=$(cd "$build" && pwd)
    WORK=${1:-$build/bench-data}
    BIN=$build/bin
    kavrel_install_missing
    cmake -S "$KAVREL_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKAVREL_BENCHMARKS=ON >/dev/null
    # shellcheck disable=SC2086  # one word per target
    cmake --build "$build" --target $targets >/dev/null
    mkdir -p "$WORK"
    WORK=$(cd "$WORK" && pwd)
}

# kavrel_bench_source_1g
# Sets SOURCE_1G to $WORK/source-1g, 1 GiB of random bytes (made once, kept for later runs), and
# reads it into the page cache.
kavrel_bench_source_1g() {
    SOURCE_1G=$WORK/source-1g
    if [ ! -f "$SOURCE_1G" ] || [ "$(stat -c %s "$SOURCE_1G")" -ne 1073741824 ]; then
        head -c 1073741824 /dev/urandom >"$SOURCE_1G"
    fi
    cat "$SOURCE_1G" >/dev/null
}

# kavrel_bench_figures PROGRAM [ARGUMENTS...]
# Runs a screen benchmark, on the offscreen platform unless another is chosen, and reads the
# "name value..." lines it prints into the array `figure`: figure[name] holds the values, one per
# run, in the order the runs ran. Notes the load average before and after in LOAD_BEFORE and
# LOAD_AFTER.
kavrel_bench_figures() {
    declare -gA figure=()
    local name values
    LOAD_BEFORE=$(kavrel_load)
    while read -r name values; do figure[$name]=$values; done < <(
        QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$@" 2>/dev/null || echo "failed $*")
    LOAD_AFTER=$(kavrel_load)
    if [ -n "${figure[failed]:-}" ]; then
        echo "$0: the benchmark failed: ${figure[failed]}" >&2
        exit 1
    fi
}

# The load averages over 1, 5 and 15 minutes.
kavrel_load() { cut -d' ' -f1-3 /proc/loadavg; }

# kavrel_bench_heading TITLE LINE...: a table's title, how it was measured, the load average.
kavrel_bench_heading() {
    echo "== $1"
    shift
    local line
    for line in "$@"; do echo "   $line"; done
    echo "   load average ${LOAD_BEFORE:-?} before, ${LOAD_AFTER:-?} after, on $(nproc) cores"
}

# kavrel_stats "V1 V2 ...": "MEDIAN MIN MAX" of the values.
kavrel_stats() {
    tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '
        { v[NR] = $1 }
        END {
            if (NR == 0) { print "nan nan nan"; exit }
            print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR]
        }'
}

# spread DECIMALS "V1 V2 ...": "MEDIAN (MIN-MAX)"; a single value alone.
spread() {
    local middle low high
    read -r middle low high < <(kavrel_stats "$2")
    if [ "$low" = "$high" ]; then
        printf '%.*f' "$1" "$middle"
    else
        printf '%.*f (%.*f-%.*f)' "$1" "$middle" "$1" "$low" "$1" "$high"
    fi
}

median() { kavrel_stats "$1" | cut -d' ' -f1; }
largest() { kavrel_stats "$1" | cut -d' ' -f3; }

# ratios "A1 A2 ..." "B1 B2 ...": "A1/B1 A2/B2 ...", the ratio of each pair.
ratios() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        n = split(a, x, " "); split(b, y, " ")
        for (i = 1; i <= n; i++) printf "%s%.4f", (i > 1 ? " " : ""), x[i] / y[i]
    }'
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# met VALUE OPERATOR LIMIT: "yes" when VALUE < LIMIT (or <=, >=), "NO" otherwise.
met() {
    awk -v value="$1" -v operator="$2" -v limit="$3" 'BEGIN {
        if (operator == "<") ok = value < limit
        else if (operator == "<=") ok = value <= limit
        else ok = value >= limit
        print ok ? "yes" : "NO"
    }'
}

# row WHAT SCREEN CLI RATIO GOAL MET: one line of a table.
row() { printf '%-48s %-20s %-20s %-18s %-11s %s\n' "$@"; }

# kavrel_bench_job_rows PREFIX SIDE_B: the rows of one kind of job on a screen beside SIDE_B, from
# the figures PREFIX_screen_seconds, PREFIX_cli_seconds, PREFIX_gap_ms and the rest. Times are
# medians of the runs (min-max); the ratio is the median of the pairs' ratios (min-max); the
# gaps: the longest of each run, how the window's thread spent it (medians), then the 99th
# percentile and the longest of all runs' gaps.
kavrel_bench_job_rows() {
    local p=$1 wall_ratios cpu_ratios
    wall_ratios=$(ratios "${figure[${p}_screen_seconds]}" "${figure[${p}_cli_seconds]}")
    cpu_ratios=$(ratios "${figure[${p}_screen_cpu_seconds]}" "${figure[${p}_cli_cpu_seconds]}")
    row "  whole job, wall clock (s)" "$(spread 2 "${figure[${p}_screen_seconds]}")" \
        "$(spread 2 "${figure[${p}_cli_seconds]}")" "$(spread 2 "$wall_ratios")" "<= 1.2" \
        "$(met "$(median "$wall_ratios")" '<=' 1.2)"
    row "  whole job, CPU time (s)" "$(spread 2 "${figure[${p}_screen_cpu_seconds]}")" \
        "$(spread 2 "${figure[${p}_cli_cpu_seconds]}")" "$(spread 2 "$cpu_ratios")" "<= 1.2" \
        "$(met "$(median "$cpu_ratios")" '<=' 1.2)"
    kavrel_bench_gap_rows "$p"
}

# kavrel_bench_gap_rows PREFIX: the rows of the window's event-loop gaps of one kind of job.
kavrel_bench_gap_rows() {
    local p=$1
    row "  longest event-loop gap of a run (ms)" "$(spread 1 "${figure[${p}_gap_ms]}")" "" "" \
        "< 20" "$(met "$(median "${figure[${p}_gap_ms]}")" '<' 20)"
    row "    99th percentile / longest of all gaps" \
        "${figure[${p}_gap_p99_ms]} / ${figure[${p}_gap_worst_ms]}"
    row "      running / waiting for a core / blocked" \
        "$(printf '%.1f / %.1f / %.1f' "$(median "${figure[${p}_gap_running_ms]}")" \
            "$(median "${figure[${p}_gap_waiting_ms]}")" "$(median "${figure[${p}_gap_blocked_ms]}")")"
    row "    longest wait of a posted event (ms)" "$(spread 1 "${figure[${p}_wait_ms]}")" "" "" \
        "< 20" "$(met "$(median "${figure[${p}_wait_ms]}")" '<' 20)"
}

# kavrel_bench_columns SIDE_B: the header of a table.
kavrel_bench_columns() {
    row "median (min-max) of $PAIRS pairs" "screen" "$1" "screen / $1" "goal" "met"
}

# kavrel_bench_busy_rows [WHILE PREFIX]...: the yardsticks of the gaps, the event loop kept as
# busy as a job keeps it by memory copies, without a job, each WHILE something else went on (what
# any busy window meets on this machine as the runs go on).
kavrel_bench_busy_rows() {
    echo "yardstick: the event loop kept as busy as a job keeps it, without a job"
    while [ $# -ge 2 ]; do
        row "  $1" "$(spread 1 "${figure[${2}_gap_ms]}")" "" "" "(the machine)"
        row "    99th percentile / longest of all gaps" \
            "${figure[${2}_gap_p99_ms]} / ${figure[${2}_gap_worst_ms]}"
        shift 2
    done
}
