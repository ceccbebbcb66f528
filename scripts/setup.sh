#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/packages.txt that are missing, then configures
# and builds the project in build/ (or the folder given as $1 with extra CMake arguments after).
# ZIM_TARGETS, when set, names the targets to build instead of all of them.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true

"$here/scripts/install-missing.sh" -f "$here/scripts/packages.txt"

jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 1; }
# shellcheck disable=SC2086 # a list of target names
cmake --build "$build" -j"$jobs" ${ZIM_TARGETS:+--target $ZIM_TARGETS}
