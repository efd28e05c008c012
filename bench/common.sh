# Shared by the bench/*compare.sh scripts: the options, the build, the work folder, the test files,
# the figures, the tables of medians and spreads of runs that take turns, and the table of goals.
# shellcheck shell=bash source-path=SCRIPTDIR
# shellcheck disable=SC2034  # WORK, BIN, ROUNDS, OPTIONS, SOURCE_1G and figure are for the scripts that source this

# shellcheck source=../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

# Figures are written with a decimal point whatever the user's locale.
export LC_ALL=C

# kavrel_bench_prepare "TARGET..." DEFAULT_ROUNDS "FLAGS" [-n ROUNDS] [-FLAG]... [WORK_FOLDER]
# Installs the packages that are missing, builds the TARGETs in the build folder (Release, with the
# benchmarks): $KAVREL_BENCH_BUILD, default build/. Sets ROUNDS, the number of rounds in which
# the runs take turns (-n, or $KAVREL_BENCH_ROUNDS, or DEFAULT_ROUNDS); OPTIONS, the FLAGS (letters
# without an argument) that were given, as an associative array (OPTIONS[s]=1); WORK, the work
# folder (default bench-data in the build folder, created if need be); BIN, the programs' folder;
# KAVREL_BENCH_GOALS, the file the rows of the goals table go to (see kavrel_goal).
kavrel_bench_prepare() {
    local targets=$1 option OPTIND=1 flags=$3
    ROUNDS=${KAVREL_BENCH_ROUNDS:-$2}
    shift 3
    declare -gA OPTIONS=()
    while getopts "n:$flags" option; do
        case $option in
            n) ROUNDS=$OPTARG ;;
            \?) echo "usage: $0 [-n ROUNDS]${flags:+ [-$flags]} [WORK_FOLDER]" >&2; exit 2 ;;
            *) OPTIONS[$option]=1 ;;
        esac
    done
    shift $((OPTIND - 1))
    if ! [[ $ROUNDS =~ ^[1-9][0-9]*$ ]]; then
        echo "$0: ROUNDS must be a whole number from 1" >&2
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
    kavrel_hold_free_memory
    # A script that another one runs adds its rows to that one's table.
    if [ -z "${KAVREL_BENCH_GOALS:-}" ]; then
        KAVREL_BENCH_GOALS=$WORK/goals-$(basename "$0" .sh).md
        export KAVREL_BENCH_GOALS
        : >"$KAVREL_BENCH_GOALS"
    fi
}


# kavrel_hold_free_memory
# On a virtual machine that hands the memory it frees back to its host (Linux's free page
# reporting, /sys/module/page_reporting), holds that memory back for a minute after it is freed,
# for as long as the benchmark runs, and gives the setting back when it ends. The host takes
# reported memory away, and the guest pays again for every page of it that it touches after; a
# run that meets memory reported while it runs pays that in the middle of its timed span, so
# whether a run was slow depended on when the host's reporting came round rather than on the
# program: on the development machine the memory levelled right before a run was reported within
# a second (80 to 1064 MiB during a run with its preparation, in 14 runs), every command there,
# cp too, went from 0.4 s to 0.7 to 1.3 s in some rounds, and the A/A row strayed to 0.56 and
# 1.55.
# Held back, runs during which nothing was reported took cp's time (see docs/speed.md). Sets
# KAVREL_BENCH_MEMORY_HELD to what it did, for the tables; a script that another one runs leaves
# it to that one. Needs root; without it, or on a machine without the setting, changes nothing.
kavrel_hold_free_memory() {
    [ -z "${KAVREL_BENCH_MEMORY_HELD:-}" ] || return 0
    local knobs=/sys/module/page_reporting/parameters
    KAVREL_BENCH_MEMORY_HELD="no free page reporting to hold back"
    if [ -w "$knobs/min_free_ms" ] && [ -w "$knobs/max_waiting_mib" ]; then
        KAVREL_BENCH_SAVED_REPORTING="$(cat "$knobs/min_free_ms") $(cat "$knobs/max_waiting_mib")"
        # A minute covers the longest run with its preparation; 8 GiB, what the runs of a minute
        # free (the outputs deleted, the memory levelled).
        echo 60000 >"$knobs/min_free_ms"
        echo 8192 >"$knobs/max_waiting_mib"
        trap 'kavrel_give_back_free_memory' EXIT
        KAVREL_BENCH_MEMORY_HELD="free memory held back from the host for a minute (page_reporting"
        KAVREL_BENCH_MEMORY_HELD+=" min_free_ms 60000, max_waiting_mib 8192; was"
        KAVREL_BENCH_MEMORY_HELD+=" $KAVREL_BENCH_SAVED_REPORTING)"
    elif [ -e "$knobs/min_free_ms" ]; then
        KAVREL_BENCH_MEMORY_HELD="free memory reported to the host as freed (not root)"
    fi
    export KAVREL_BENCH_MEMORY_HELD
}
kavrel_give_back_free_memory() {
    local knobs=/sys/module/page_reporting/parameters min_free_ms max_waiting_mib
    read -r min_free_ms max_waiting_mib <<<"$KAVREL_BENCH_SAVED_REPORTING"
    echo "$min_free_ms" >"$knobs/min_free_ms"
    echo "$max_waiting_mib" >"$knobs/max_waiting_mib"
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

# met VALUE OPERATOR LIMIT: "yes" when VALUE < LIMIT (or <=, >=), "NO" otherwise; with the
# operator "within", LIMIT is "LOW-HIGH" and VALUE must lie in it, both ends included.
met() {
    awk -v value="$1" -v operator="$2" -v limit="$3" 'BEGIN {
        if (operator == "<") ok = value < limit
        else if (operator == "<=") ok = value <= limit
        else if (operator == "within") { split(limit, band, "-"); ok = value >= band[1] && value <= band[2] }
        else ok = value >= limit
        print ok ? "yes" : "NO"
    }'
}

# kavrel_goal WHAT KAVREL YARDSTICK YARDSTICK_FIGURE RATIO GOAL MET: a row of the goals table, in
# markdown, added to $KAVREL_BENCH_GOALS.
kavrel_goal() { printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$@" >>"$KAVREL_BENCH_GOALS"; }

# kavrel_goals_table: the goals table of this run in markdown, ready to paste, with how it was
# measured.
kavrel_goals_table() {
    echo "Goals: $ROUNDS rounds, medians (min-max); a ratio is the median of the rounds' own ratios;"
    echo "memory levelled before every run, the order of the runs rotated every round;"
    echo "$KAVREL_BENCH_MEMORY_HELD."
    echo
    echo "| job | Kavrel | yardstick | yardstick's figure | ratio | goal | met |"
    echo "|---|---|---|---|---|---|---|"
    cat "$KAVREL_BENCH_GOALS"
}

# row WHAT SCREEN CLI RATIO GOAL MET: one line of a table.
row() { printf '%-52s %-20s %-20s %-18s %-11s %s\n' "$@"; }

# kavrel_bench_job_rows PREFIX [WHAT CLI_COMMAND]: the rows of one kind of job on a screen beside
# kavrel-cli, from the figures PREFIX_screen_seconds, PREFIX_cli_seconds, PREFIX_gap_ms and the
# rest. Times are medians of the runs (min-max); the ratio is the median of the rounds' ratios
# (min-max); the gaps: the longest of each run, how the window's thread spent it (medians), then
# the 99th percentile and the longest of all runs' gaps. With WHAT, the whole job's row goes to
# the goals table too, and the job's gaps and memory count in kavrel_bench_screen_goals.
kavrel_bench_job_rows() {
    local p=$1 wall_ratios cpu_ratios
    wall_ratios=$(ratios "${figure[${p}_screen_seconds]}" "${figure[${p}_cli_seconds]}")
    cpu_ratios=$(ratios "${figure[${p}_screen_cpu_seconds]}" "${figure[${p}_cli_cpu_seconds]}")
    row "  whole job, wall clock (s)" "$(spread 2 "${figure[${p}_screen_seconds]}")" \
        "$(spread 2 "${figure[${p}_cli_seconds]}")" "$(spread 2 "$wall_ratios")" "<= 1.1" \
        "$(met "$(median "$wall_ratios")" '<=' 1.1)"
    row "  whole job, CPU time (s)" "$(spread 2 "${figure[${p}_screen_cpu_seconds]}")" \
        "$(spread 2 "${figure[${p}_cli_cpu_seconds]}")" "$(spread 2 "$cpu_ratios")"
    kavrel_bench_gap_rows "$p"
    if [ $# -ge 3 ]; then
        kavrel_goal "$2" "$(spread 2 "${figure[${p}_screen_seconds]}") s" "$3" \
            "$(spread 2 "${figure[${p}_cli_seconds]}") s" "$(spread 2 "$wall_ratios")" "<= 1.1" \
            "$(met "$(median "$wall_ratios")" '<=' 1.1)"
        SCREEN_GAPS+=" ${figure[${p}_gap_worst_ms]}"
        SCREEN_GROWTHS+=" ${figure[${p}_peak_growth_mib]}"
    fi
}

# The longest gap of every kind of job on a screen, and how far memory rose in every run, for
# kavrel_bench_screen_goals; and the same gap of the busy loop with no job.
SCREEN_GAPS=""
SCREEN_GROWTHS=""
BUSY_GAPS=""

# The most the window program's resident memory may rise during a 1 GiB job: the job's blocks
# and buffers, whatever the size of its files.
SCREEN_GROWTH_GOAL_MIB=16

# kavrel_bench_screen_goals WHAT: the goals table's rows of the event-loop gaps and memory of all
# the jobs of kavrel_bench_job_rows with WHAT, beside the busy loop's gaps.
kavrel_bench_screen_goals() {
    local worst growth
    worst=$(largest "$SCREEN_GAPS")
    growth=$(largest "$SCREEN_GROWTHS")
    kavrel_goal "$1: longest event-loop gap of all runs" "$(printf '%.1f' "$worst") ms" \
        "the event loop as busy, no job (alone, or beside a delete)" "$(printf '%.1f' "$(largest "$BUSY_GAPS")") ms" \
        "" "< 20 ms" "$(met "$worst" '<' 20)"
    kavrel_goal "$1: peak memory, rise during a 1 GiB job (largest)" \
        "$(printf '%.1f' "$growth") MiB" "" "" "" "<= $SCREEN_GROWTH_GOAL_MIB MiB (flat)" \
        "$(met "$growth" '<=' "$SCREEN_GROWTH_GOAL_MIB")"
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
    row "  rise of resident memory during the job (MiB)" \
        "$(spread 1 "${figure[${p}_peak_growth_mib]}")" "" "" "<= $SCREEN_GROWTH_GOAL_MIB" \
        "$(met "$(largest "${figure[${p}_peak_growth_mib]}")" '<=' "$SCREEN_GROWTH_GOAL_MIB")"
}

# kavrel_bench_columns SIDE_B: the header of a table.
kavrel_bench_columns() {
    row "median (min-max) of $ROUNDS rounds" "screen" "$1" "screen / $1" "goal" "met"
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
        BUSY_GAPS+=" ${figure[${2}_gap_worst_ms]}"
        shift 2
    done
}
