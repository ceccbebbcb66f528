#!/usr/bin/env bash
# Checks that every C++ source the repository tracks is laid out as .clang-format says, with the
# clang-format the file is pinned to (Debian 12's clang-format-14, installed when missing: another
# version lays some lines out differently). Lists the files that differ and exits 1.
#
# usage: scripts/check-format.sh          check
#        scripts/check-format.sh --fix    rewrite the files that differ
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
formatter=clang-format-14
"$here/scripts/install-missing.sh" "$formatter"

cd "$here"
"$formatter" --dump-config > /dev/null  # a .clang-format it cannot read fails here, not silently
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cc')
if [[ ${1:-} == --fix ]]; then
  "$formatter" -i -- "${files[@]}"
  exit 0
fi
# One run over all files; each place that differs is reported as "FILE:LINE:COL: error: ...".
mapfile -t differ < <("$formatter" --dry-run -Werror -- "${files[@]}" 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if ((${#differ[@]})); then
  echo "laid out otherwise than .clang-format says (scripts/check-format.sh --fix rewrites them):"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "format check: ${#files[@]} files as .clang-format says"
