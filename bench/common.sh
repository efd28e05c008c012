# Shared by the bench/*compare.sh scripts: the build, the work folder, the test files, the figures.
# shellcheck shell=bash source-path=SCRIPTDIR
# shellcheck disable=SC2034  # WORK, BIN, SOURCE_1G and figure are for the scripts that source this

# shellcheck source=../scripts/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

# kavrel_bench_prepare [WORK_FOLDER]
# Installs the packages that are missing, builds build/ (Release, with the benchmarks) and sets
# WORK, the work folder (default build/bench-data, created if need be), and BIN, the programs'.
kavrel_bench_prepare() {
    WORK=${1:-$KAVREL_ROOT/build/bench-data}
    BIN=$KAVREL_ROOT/build/bin
    kavrel_install_missing
    kavrel_build "$KAVREL_ROOT/build" -DCMAKE_BUILD_TYPE=Release -DKAVREL_BENCHMARKS=ON >/dev/null
    mkdir -p "$WORK"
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
# "name value" lines it prints into the array `figure`.
kavrel_bench_figures() {
    declare -gA figure=()
    local name value
    while read -r name value; do figure[$name]=$value; done < <(
        QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$@" 2>/dev/null)
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
