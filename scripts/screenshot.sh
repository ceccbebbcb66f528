#!/usr/bin/env bash
# Makes the README's screenshot with the program itself: zimclock headless on the virtual clock,
# on the demo data, with zone A one hour ahead of zone B (as for an operator in central Europe
# whose zone B is UTC).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=${2:-$here/docs/zimclock.png}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$build"/demo/ZIM20107.DAT "$build"/demo/ZIM20107.DIX "$dir"/
printf 'A=0\r\nB=-1\r\n' > "$dir/ZIMTIME.DAT"
printf '12 snapshot %s\n13 key x\n' "$dir/shot.png" > "$dir/script"
(cd "$dir" && ZIM_FRONTEND=headless ZIM_TIME=virtual ZIM_SCRIPT=script \
   ZIM_START=2026-12-22T10:09:25 "$build/shell/zimclock")
cp "$dir/shot.png" "$out"
echo "wrote $out"
