#!/usr/bin/env bash
# Peak memory of the log import beside the parse's, as /usr/bin/time -v reports them, for
# generated logs of 100 000 and 1 000 000 contacts (or the counts given):
#
#   bench/station/import_memory.sh [BUILD] [CONTACTS ...]     (default: build, 100000 1000000)
#
# "parse" reads the file whole and parses it into contacts in memory (one thread); "import" is
# `zimtool station import-adif` of the same file into a new log, with the log's files' sizes.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(100000 1000000)
work=$(mktemp -d "${TMPDIR:-/tmp}/zim-import-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
bench=$build/bench/station/bench_station_import
zimtool=$build/tools/zimtool
peak() {  # the command's peak resident memory (MB) and wall time
  /usr/bin/time -v "$@" 2> "$work/time" > /dev/null
  awk -F': ' '/Maximum resident/ {mb = $2 / 1024} /Elapsed/ {t = $2} END {printf "%7.0f MB %8s", mb, t}' "$work/time"
}
printf "%9s  %-22s %-22s %s\n" contacts "parse (peak, time)" "import (peak, time)" "log files"
for n in "${counts[@]}"; do
  "$bench" --write-adif "$work/log.adi" "$n"
  parse=$(peak "$bench" --parse-adif "$work/log.adi")
  mkdir "$work/folder"
  import=$(cd "$work/folder" && peak "$zimtool" station import-adif "$work/log.adi")
  files=$(du -cm "$work/folder"/ZIMLOG.* | awk '/total/ {print $1 " MB"}')
  printf "%9s  %-22s %-22s %s\n" "$n" "$parse" "$import" "$files"
  rm -rf "$work/folder" "$work/log.adi"
done
