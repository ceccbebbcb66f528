#!/usr/bin/env bash
# Builds the project and starts the clock on the bundled demo data.
#
# The demo folder (build/demo/run) gets the demo picture store and a ZIMTIME.DAT whose zone A is
# this machine's local time and whose zone B is UTC. Platform settings (ZIM_*) pass through, so
# for example ZIM_FULLSCREEN=1 scripts/demo.sh starts it full screen.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
run="$here/build/demo/run"
"$here/scripts/make-demo-folder.sh" "$here/build" "$run"
cd "$run"
exec "$here/build/shell/zimclock"
