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
work=$(mktemp -d)
pids=()
cleanup() {
  local i  # clients before their servers
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
"$build/tools/zimtool" init "$work/station" --data "$build/demo" >/dev/null
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
pids+=($!)
read -r number < "$work/displayfd"
(cd "$work/station" && DISPLAY=:$number ZIM_FRONTEND=window exec "$build/shell/zimclock") &
pids+=($!)
sleep "$seconds"
DISPLAY=:$number xwd -root -silent > "$work/screen.xwd"
python3 "$here/bench/window/xwd_to_png.py" "$work/screen.xwd" "$out"
echo "wrote $out"
