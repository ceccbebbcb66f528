#!/usr/bin/env bash
# Makes the README's screenshot of the world map with the program itself: zimshow headless on
# the virtual clock, on the demo data, in the prefix look-up of W-AKTUEL, after the operator has
# typed a prefix and Enter.
#
#   scripts/screenshot-map.sh [BUILD] [OUT.png] [PREFIX]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out=${2:-$here/docs/world-map.png}
prefix=${3:-VK}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for dat in "$build"/demo/*.DAT; do
  cp "$dat" "${dat%.DAT}.DIX" "$dir"/
done
printf 'A=0\r\nB=-1\r\n' > "$dir/ZIMTIME.DAT"
printf '1 text %s\n2 key Enter\n5 snapshot %s\n6 key Esc\n7 key Esc\n' "$prefix" "$dir/shot.png" \
  > "$dir/script"
(cd "$dir" && ZIM_FRONTEND=headless ZIM_TIME=virtual ZIM_SCRIPT=script \
   ZIM_START=2026-12-22T10:09:25 "$build/shell/zimshow" W-AKTUEL 0 0 0 0 2)
cp "$dir/shot.png" "$out"
echo "wrote $out"
