#!/usr/bin/env bash
# Runs the demo in a real terminal (tmux, 80 columns) and checks the screen:
# both markers' "]" must stand on the last column of the line they close.
set -euo pipefail
demo=$1
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }

work=$(mktemp -d)
socket=$work/tmux.sock  # removed with $work, whatever the server leaves
tmux_() { TERM=xterm tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

tmux_ new-session -d -x 80 -y 24 "'$demo'; tmux -S $socket wait-for -S demo-done; sleep 30"
timeout 20 tmux -S "$socket" wait-for demo-done
screen=$(tmux_ capture-pane -p -t 0)
printf '%s\n' "$screen"

fail=0
check() {  # check LINE-NUMBER TEXT-AT-START MARKER
  local line
  line=$(sed -n "$1p" <<<"$screen")
  if [[ ${#line} -ne 80 || $line != "$2"* || $line != *"$3" ]]; then
    echo "line $1: expected '$2' ... '$3' ending on column 80, got ${#line} columns: '$line'"
    fail=1
  fi
}
check 4 " * Fetch data ..." "[ ok ]"
check 6 " * Cannot fetch data" "[ !! ]"
[[ $(sed -n 5p <<<"$screen") == " * Fetch data ..." ]] || { echo "line 5 is not the second Begin"; fail=1; }
exit $fail
