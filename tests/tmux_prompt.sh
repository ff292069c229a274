#!/usr/bin/env bash
# A step that prompts on /dev/tty beside others, as a person answers it in
# tmux: the prompt's row is the step's alone, the others' lines come after
# it, and Ctrl-C at the prompt ends the whole run, as a shell's Ctrl-C
# ends its foreground job (and the loop around it).
set -euo pipefail
cli=$1
source "$(dirname "$0")/tmux_lib.sh"
fail() { echo "$1"; screen; exit 1; }

shell 80 20
tmux_ set-option -g status off
v=$(printf %q "$cli")
ask="printf \"Continue? [y/N] \" >/dev/tty; read a </dev/tty; echo \"got \$a\""

# The quick step ends while the prompt waits: nothing is written on the
# prompt's row, and its line comes once the prompt's step has ended.
fresh
tmux_ send-keys "clear; $v run -j 2 --step Ask '$ask' --step Quick '$(gate asked); echo \$\$ >quick.pid'" Enter
await 'Continue? [y/N]' 5
touch "$work/asked"
for ((i = 0; i < 50; i++)); do [[ -s $work/quick.pid ]] && break; sleep 0.1; done
pid=$(cat "$work/quick.pid")
for ((i = 0; i < 50; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
row=$(grep -F 'Continue? [y/N]' <<<"$(screen)")
[[ $row == 'Continue? [y/N] ' || $row == 'Continue? [y/N]' ]] || fail "another line on the prompt's row: '$row'"
if grep -qF 'Quick' <<<"$(screen)"; then fail "the quick step's line came while the prompt waited"; fi
tmux_ send-keys "y" Enter
await '* 2 steps in' 5
lines=$(screen)
ask_at=$(grep -n -F ' * Ask ' <<<"$lines" | head -1 | cut -d: -f1)
quick_at=$(grep -n -F ' * Quick ' <<<"$lines" | head -1 | cut -d: -f1)
[[ -n $ask_at && -n $quick_at && $quick_at -gt $ask_at ]] || fail "the quick step's line is not after the prompt's step"

# Ctrl-C at the prompt, inside a for loop: the loop stops with 130, the
# other step ends by the signal, nothing is left running.
fresh
tmux_ send-keys "clear; for i in 1 2; do $v run -j 2 --step Ask '$ask' --step Other 'echo \$\$ >other.pid; exec sleep 300'; done" Enter
await 'Continue? [y/N]' 5
for ((i = 0; i < 50; i++)); do [[ -s $work/other.pid ]] && break; sleep 0.1; done
tmux_ send-keys C-c
await '* 2 steps in' 5
tmux_ send-keys 'echo "status $?"' Enter
await 'status 130' 5
[[ $(grep -c -F 'Continue? [y/N]' <<<"$(screen)") == 1 ]] || fail "the loop asked again after Ctrl-C"
kill -0 "$(cat "$work/other.pid")" 2>/dev/null && fail "the other step outlived Ctrl-C"
grep -qE '^ \* Other +SIGINT|\[ !! \] Other: SIGINT' <<<"$(screen)" || fail "the other step was not ended by the signal"
# The user's stty tostop: vornel, writing while a step has the terminal
# and after it gives it back, never stops itself.
fresh
tmux_ send-keys "clear; stty tostop; $v run Ask -- sh -c '$ask'; echo \"status \$?\"; stty -tostop" Enter
await 'Continue? [y/N]' 5
tmux_ send-keys "y" Enter
await 'status 0' 5
if grep -qF 'Stopped' <<<"$(screen)"; then fail "vornel stopped itself under tostop"; fi
grep -qE '^ \* Ask .*\[ ok \]$' <<<"$(screen)" || fail "no end line under tostop"

echo "ok: a prompt's row is its own, the others' lines after it; Ctrl-C at a prompt ends the run and the loop"
