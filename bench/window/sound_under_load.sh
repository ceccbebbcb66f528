#!/usr/bin/env bash
# sound_under_load.sh [BUILD [RUNS [LOOPS]]]: the window's sound while every processor is busy.
# LOOPS busy loops (default twice the processors) run beside RUNS runs (default 10) of
# `frontend_demo tones` in a window on an Xvfb of its own, on the real and on the virtual clock,
# with SDL's file-writing sound driver. For each run the tones found in the sound file (runs of
# samples that are not zero, 16-bit mono at 44.1 kHz) are set beside the speaker log of the
# same run: each tone's length difference in samples and its pitch from the sign changes.
# The target: every tone within 1 ms (44 samples) of the log.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-10}
loops=${3:-$((2 * $(nproc)))}
demo=$build/tests/platform/frontend/frontend_demo
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
[[ -x $demo ]] || { echo "build frontend_demo in $build first" >&2; exit 1; }

source "$here/bench/window/xvfb_session.sh"
start_server
for ((i = 0; i < loops; i++)); do
  (while :; do :; done) &
  pids+=($!)
done
echo "$loops busy loops on $(nproc) processors; $runs runs a clock"
printf '1.5 key x\n' > "$work/script"

# Prints one line per tone: logged ms, heard ms, difference in samples, logged Hz, heard Hz;
# then "worst DIFF" (samples) or "tones missing".
compare() {
  od -An -v -td2 -w2 "$1" | awk -v logfile="$2" '
    BEGIN {
      on = -1
      while ((getline line < logfile) > 0) {
        split(line, f, " ")
        if (on >= 0) { n++; want_ms[n] = f[1] - on; want_hz[n] = hz }
        if (f[2] == "off") on = -1; else { on = f[1]; hz = f[2] }
      }
    }
    {
      s = $1 + 0
      if (s != 0) {
        if (run == 0) { m++; changes[m] = 0 }
        run++
        if (last != 0 && (last < 0) != (s < 0)) changes[m]++
      } else if (run > 0) { samples[m] = run; run = 0 }
      last = s
    }
    END {
      if (run > 0) samples[m] = run
      worst = 0
      for (i = 1; i <= n; i++) {
        d = samples[i] - want_ms[i] * 44.1
        if (d < 0) d = -d
        if (d > worst) worst = d
        printf "  %6.1f ms  heard %8.3f ms  %+6.1f samples  %5d Hz  heard %7.1f Hz\n", want_ms[i],
               samples[i] / 44.1, samples[i] - want_ms[i] * 44.1, want_hz[i],
               samples[i] ? changes[i] / 2 / (samples[i] / 44100) : 0
      }
      if (m != n) print "tones missing: logged " n ", heard " m
      printf "worst %.1f\n", worst
    }'
}

worst_all=0
for time in real virtual; do
  for ((r = 1; r <= runs; r++)); do
    rm -f "$work/sound.raw" "$work/speaker.log"
    (cd "$work" && DISPLAY=$display ZIM_FRONTEND=window ZIM_TIME=$time ZIM_SCRIPT=script \
       ZIM_SPEAKER_LOG=speaker.log SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw \
       "$demo" tones > /dev/null 2> demo.err) || { cat "$work/demo.err"; exit 1; }
    result=$(compare "$work/sound.raw" "$work/speaker.log")
    worst=$(awk '/^worst/ {print $2}' <<< "$result")
    echo "$time run $r: worst $worst samples"
    if grep -q missing <<< "$result" || awk -v w="$worst" 'BEGIN {exit !(w > 44.1)}'; then
      echo "$result"
    fi
    worst_all=$(awk -v a="$worst_all" -v b="$worst" 'BEGIN {print (b > a) ? b : a}')
  done
done
echo "worst of all runs: $worst_all samples ($(awk -v w="$worst_all" 'BEGIN {printf "%.3f", w / 44.1}') ms)"
