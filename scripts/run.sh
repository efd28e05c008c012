#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAVREL_ROOT"

kavrel_install_missing
kavrel_build build -DCMAKE_BUILD_TYPE=Release

exec build/bin/kavrel-cli --help
