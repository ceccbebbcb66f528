#!/usr/bin/env bash
# window_screenshot.sh [BUILD [OUT.png [SECONDS]]]: the clock's real window on the demo data, on
# an Xvfb of its own (1280 x 1024 x 24, no window manager), photographed from the X server after
# SECONDS (default 3) with xwd, so what the window shows can be looked at (default out:
# window.png in the current folder).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-window.png}
seconds=${3:-3}
source "$here/bench/window/xvfb_session.sh"
"$build/tools/zimtool" init "$work/station" --data "$build/demo" >/dev/null
start_server
(cd "$work/station" && DISPLAY=$display ZIM_FRONTEND=window exec "$build/shell/zimclock") &
pids+=($!)
sleep "$seconds"
DISPLAY=$display xwd -root -silent > "$work/screen.xwd"
python3 "$here/bench/window/xwd_to_png.py" "$work/screen.xwd" "$out"
echo "wrote $out"
