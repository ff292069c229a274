#!/usr/bin/env bash
# vornel run as a person uses it in a terminal (tmux, an interactive bash):
# a prompt under --show=fail is seen and answered, and Ctrl-Z then fg
# stops and continues the step, which still ends [ ok ].
set -euo pipefail
cli=$1
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
export LC_ALL=C.UTF-8

work=$(mktemp -d)
socket=$work/tmux.sock
tmux_() { TERM=xterm tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
screen() { tmux_ capture-pane -p -J -t 0; }
# Waits up to $2 seconds for the screen to show $1.
await() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "not on the screen after $2 s: $1"
  screen
  return 1
}

tmux_ new-session -d -x 100 -y 30 "env -i PATH=$PATH HOME=$work TERM=xterm bash --norc --noprofile -i"
tmux_ send-keys "PS1='$ '; cd $work" Enter
await '$ ' 5

# A prompt read from standard input: the command gets the terminal, and
# what it wrote so far is shown though --show=fail keeps it otherwise.
# (The prompt is made by printf, so that the command line typed does not
# show it already.)
tmux_ send-keys "clear; $(printf %q "$cli") run Asking -- sh -c 'printf \"Proceed [%s/n] \" Y; read a; echo \"got \$a\" >answer'" Enter
await 'Proceed [Y/n]' 2
tmux_ send-keys "yes" Enter
await '[ ok ]' 5
[[ $(cat "$work/answer") == "got yes" ]] || { echo "the answer did not reach the command"; exit 1; }

# Ctrl-Z stops the step with its command; fg continues both.
tmux_ send-keys "clear; $(printf %q "$cli") run Waiting -- sleep 2" Enter
await '* Waiting ...' 5
sleep 0.5
tmux_ send-keys C-z
await 'Stopped' 5
sleep 3  # longer than the command would take if it had not stopped
if screen | grep -qF '[ ok ]'; then
  echo "the step ended while stopped"
  screen
  exit 1
fi
tmux_ send-keys "fg" Enter
await '[ ok ]' 10
tmux_ send-keys "echo \"status \$?\"" Enter
await 'status 0' 5
screen | grep -E '^ \* Waiting \.\.\. +\([0-9.]+s\) \[ ok \]$' >/dev/null ||
  { echo "no [ ok ] on the step's row after fg"; screen; exit 1; }
echo "the prompt was answered, and Ctrl-Z and fg kept the step whole"
