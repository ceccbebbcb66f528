# Sourced by the window scripts: a scratch folder `work`, the processes they start (`pids`, ended
# at exit, clients before their servers, then the folder removed), and `start_server`, which
# starts an Xvfb (1280 x 1024 x 24, no window manager) on a free display and sets `server_pid`
# and `display`.
work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  local fifo=$work/displayfd.$RANDOM
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  server_pid=$!
  pids+=("$server_pid")
  read -r number < "$fifo"
  display=:$number
}
