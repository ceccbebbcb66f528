#!/usr/bin/env bash
# Builds the programs and the bundled demo data (not the tests, benchmarks or fuzzers) and starts
# the clock in the demo station folder demo/run.
#
# The folder is made once, by `zimtool init --demo`: the bundled pictures and station files with
# the demo station's log, and a ZIMTIME.DAT whose zone A is this machine's local time and whose
# zone B is UTC. Later runs keep
# it as the user left it (their own pictures, their ZIMTIME.DAT); only bundled files that are not
# there at all are added. Platform settings (ZIM_*) pass through, so for example
# ZIM_FULLSCREEN=1 scripts/demo.sh starts it full screen.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
ZIM_TARGETS="zimclock zimshow zimtool zim_demo_data" "$here/scripts/setup.sh" "$here/build"
run="$here/demo/run"
if [[ ! -d $run ]]; then
  "$here/build/tools/zimtool" init "$run" --demo --data "$here/build/demo"
else
  echo "Keeping the station folder $run as it is"
  # A store that a newer version bundles and that this folder has never had.
  for dat in "$here"/build/demo/*.DAT; do
    base=$(basename "$dat" .DAT)
    if [[ ! -e $run/$base.DAT && ! -e $run/$base.DIX && ! -e $run/$base.DIA ]]; then
      cp "$dat" "$here/build/demo/$base.DIX" "$run"/
      echo "  added $base.DAT and $base.DIX"
    fi
  done
fi
cd "$run"
exec "$here/build/shell/zimclock"
