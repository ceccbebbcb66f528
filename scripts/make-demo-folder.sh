#!/usr/bin/env bash
# make-demo-folder.sh BUILD DIR: fills DIR with a copy of the demo picture store from BUILD, the
# demo station files (prefix file ZIMPREF, log file ZIMLOG) and a ZIMTIME.DAT for this machine
# (zone A local time, zone B UTC).
set -euo pipefail
build=$1 dir=$2
mkdir -p "$dir"
cp "$build"/demo/ZIM20107.DAT "$build"/demo/ZIM20107.DIX "$dir"/
cp "$build"/demo/ZIMPREF.DAT "$build"/demo/ZIMPREF.DIX "$dir"/
cp "$build"/demo/ZIMLOG.DAT "$build"/demo/ZIMLOG.DIX "$dir"/
# Zone B is zone A shifted by whole hours: UTC is local time minus the local offset. A local
# offset with minutes (for example +05:30) is rounded to the nearest hour.
offset=$(date +%z)                       # +HHMM or -HHMM
sign=${offset:0:1} hours=$((10#${offset:1:2})) minutes=$((10#${offset:3:2}))
((minutes >= 30)) && hours=$((hours + 1))
if [[ $sign == "+" ]]; then b=$((-hours)); else b=$hours; fi
printf 'A=0\r\nB=%d\r\n' "$b" > "$dir/ZIMTIME.DAT"
