#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the optimised build (build/) and
# once under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/); then, when clang is
# there, fuzzes the archive reader for a minute (build-fuzz/). With --windows it then also
# cross-builds for Windows and runs the Windows tests under wine (scripts/windows/test.sh).
# The exit status is the verdict.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAVREL_ROOT"

windows=false
for argument in "$@"; do
    case $argument in
        --windows) windows=true ;;
        *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
    esac
done

kavrel_install_missing

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)

echo "== optimised build"
kavrel_build build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
kavrel_build build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVREL_SANITIZE=ON -DKAVREL_BENCHMARKS=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$KAVREL_ROOT/tests/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null 2>&1; then
    echo "== Fuzzing the archive reader for a minute (clang, libFuzzer, ASan + UBSan)"
    cmake -S "$KAVREL_ROOT" -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREL_FUZZ=ON -DKAVREL_BENCHMARKS=OFF >/dev/null
    cmake --build build-fuzz --target kavrel_archive_fuzz
    # Seeds: the crafted archives, each behind its key text as an input begins: the length byte,
    # then the text (the .expect file's key line, else the fixtures' 1101001). The corpus the
    # fuzzer grows stays in build-fuzz/corpus.
    rm -rf build-fuzz/seeds
    mkdir -p build-fuzz/seeds build-fuzz/corpus build-fuzz/crashes
    for fixture in tests/fixtures/archive/*.bin; do
        key=$(sed -n 's/^key //p' "${fixture%.bin}.expect")
        key=${key:-1101001}
        { printf "\\$(printf '%03o' "${#key}")%s" "$key"; cat "$fixture"; } \
            >"build-fuzz/seeds/$(basename "$fixture")"
    done
    if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        build-fuzz/bin/kavrel_archive_fuzz build-fuzz/corpus build-fuzz/seeds \
        -dict=tests/fuzz/archive.dict -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
        -max_len=8192 -artifact_prefix=build-fuzz/crashes/ -print_final_stats=1 \
        >build-fuzz/fuzz.log 2>&1; then
        tail -n 60 build-fuzz/fuzz.log
        echo "The fuzzer found a fault: its input is in build-fuzz/crashes/, the whole log in"
        echo "build-fuzz/fuzz.log."
        exit 1
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' build-fuzz/fuzz.log || true
else
    echo "== clang++ not found: the fuzz run is skipped"
fi

if $windows; then
    bash scripts/windows/test.sh
fi

echo "All tests passed."
