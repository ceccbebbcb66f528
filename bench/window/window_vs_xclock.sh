#!/usr/bin/env bash
# window_vs_xclock.sh [BUILD [SECONDS]]: the clock's window beside `xclock -update 1`, the clock
# hams compare it with. Each runs on an X server of its own (Xvfb, 1280 x 1024 x 24) for the same
# SECONDS (default 60) after a short settling time; then, side by side:
#   CPU % of one core, the client alone and with its X server (utime + stime of /proc/PID/stat;
#   in brackets the same from the threads' schedstat, which counts nanoseconds);
#   resident memory (VmRSS) and thread count of the client at the end.
# zimclock runs on the demo data from BUILD (default ./build) in a folder of its own. The targets:
# at most twice xclock's CPU with the server counted, at most three times its memory.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
seconds=${2:-60}
settle=3
for tool in Xvfb xclock; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian packages xvfb, x11-apps)" >&2; exit 1; }
done
[[ -x $build/shell/zimclock && -f $build/demo/ZIM20107.DAT ]] ||
  { echo "build zimclock and the demo data in $build first (scripts/setup.sh)" >&2; exit 1; }

source "$here/bench/window/xvfb_session.sh"

# utime + stime in clock ticks; the threads' run time in nanoseconds.
stat_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
run_ns() { cat /proc/"$1"/task/*/schedstat | awk '{s += $1} END {print s}'; }
status_field() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

"$build/tools/zimtool" init "$work/station" --data "$build/demo" >/dev/null

start_server
zim_server=$server_pid zim_display=$display
(cd "$work/station" && DISPLAY=$zim_display ZIM_FRONTEND=window exec "$build/shell/zimclock") \
  >"$work/zimclock.log" 2>&1 &
zim=$!
pids+=("$zim")

start_server
xc_server=$server_pid xc_display=$display
DISPLAY=$xc_display xclock -update 1 >"$work/xclock.log" 2>&1 &
xc=$!
pids+=("$xc")

sleep "$settle"
for pid in "$zim" "$xc"; do
  kill -0 "$pid" 2>/dev/null || { echo "a client ended early:" >&2; cat "$work"/*.log >&2; exit 1; }
done
declare -A t0 n0
for pid in "$zim" "$zim_server" "$xc" "$xc_server"; do
  t0[$pid]=$(stat_ticks "$pid")
  n0[$pid]=$(run_ns "$pid")
done
sleep "$seconds"
declare -A t1 n1
for pid in "$zim" "$zim_server" "$xc" "$xc_server"; do
  t1[$pid]=$(stat_ticks "$pid")
  n1[$pid]=$(run_ns "$pid")
done
hz=$(getconf CLK_TCK)

# percent of one core from stat ticks and from nanoseconds: "0.052 (0.048)"
cpu() {
  local ticks=0 ns=0 pid
  for pid in "$@"; do
    ticks=$((ticks + t1[$pid] - t0[$pid]))
    ns=$((ns + n1[$pid] - n0[$pid]))
  done
  awk -v t="$ticks" -v n="$ns" -v hz="$hz" -v s="$seconds" \
    'BEGIN {printf "%.3f (%.3f)", 100 * t / hz / s, 100 * n / 1e9 / s}'
}
row() {  # name client server
  printf '%-18s %-17s %-22s %8.1f %8s\n' "$1" "$(cpu "$2")" "$(cpu "$2" "$3")" \
    "$(awk -v kb="$(status_field "$2" VmRSS)" 'BEGIN {print kb / 1024}')" "$(status_field "$2" Threads)"
}
echo "over $seconds s, after $settle s of settling; CPU in % of one core (stat ticks, schedstat)"
printf '%-18s %-17s %-22s %8s %8s\n' "" "client CPU %" "client + server CPU %" "RSS MB" "threads"
row "zimclock window" "$zim" "$zim_server"
row "xclock -update 1" "$xc" "$xc_server"
# The ratios from the nanosecond counts, which a 60 s run of an idle clock needs.
zim_ns=$((n1[$zim] - n0[$zim] + n1[$zim_server] - n0[$zim_server]))
xc_ns=$((n1[$xc] - n0[$xc] + n1[$xc_server] - n0[$xc_server]))
awk -v z="$zim_ns" -v x="$xc_ns" -v zr="$(status_field "$zim" VmRSS)" -v xr="$(status_field "$xc" VmRSS)" 'BEGIN {
  printf "zimclock / xclock: CPU with server %.2f x (target at most 2), memory %.2f x (target at most 3)\n",
    z / x, zr / xr }'
