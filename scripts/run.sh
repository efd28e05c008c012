#!/usr/bin/env bash
# Installs what is missing, builds what it starts (the two programs and the speed test's data
# file "SpeedTest", which the build puts beside them), and starts the window program from
# build/bin. Without a display it only builds and says how to start the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KAVREL_ROOT"

kavrel_install_missing
kavrel_build build -DCMAKE_BUILD_TYPE=Release -- kavrel kavrel-cli speedtest-file

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat <<MESSAGE
Built $KAVREL_ROOT/build/bin/kavrel, but there is no display to show its window on
(neither DISPLAY nor WAYLAND_DISPLAY is set). To start it:
  - on a desktop session, run scripts/run.sh again from a terminal of that session;
  - over SSH, connect with X forwarding (ssh -X) and run scripts/run.sh;
  - or choose a Qt platform yourself, for example QT_QPA_PLATFORM=vnc scripts/run.sh
    and connect a VNC viewer to port 5900.
The command-line companion needs no display: build/bin/kavrel-cli --help
MESSAGE
    exit 0
fi

cd build/bin
exec ./kavrel "$@"
