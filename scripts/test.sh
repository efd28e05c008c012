#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the optimised build (build/) and
# once under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/). The exit status is
# the verdict.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAVREL_ROOT"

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

echo "All tests passed."
