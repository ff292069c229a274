#!/usr/bin/env bash
# Several steps in GNU screen, run in a tmux pane so that the test can type
# and read the screen: the area drawn and taken away with every line above
# it kept, in screen's display and its scrollback; a prompt beside steps;
# Ctrl-C. (A resize mid-run can still lose lines in screen: README.)
set -euo pipefail
cli=$1
command -v screen >/dev/null || { echo "GNU screen is not installed: skipped"; exit 77; }
source "$(dirname "$0")/tmux_lib.sh"
fail() { echo "$1"; screen; exit 1; }
name=vornel-check-$$
trap 'command screen -S "$name" -X quit >/dev/null 2>&1 || true; tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

shell 100 30
tmux_ set-option -g status off
v=$(printf %q "$cli")
# screen as its user starts it, none of tmux's variables inside.
tmux_ send-keys "clear; env -u TMUX -u TMUX_PANE PS1='% ' screen -c /dev/null -S $name bash --norc --noprofile -i" Enter
await_re '^% ?$' 5
tmux_ send-keys 'echo "inside $STY"' Enter
await_re "^inside [0-9]+\\.$name\$" 5
scrollback() { command screen -S "$name" -X hardcopy -h "$work/copy" && sleep 0.2 && cat "$work/copy"; }

# Steps with lines above them: nothing of the area is left, no line lost.
tmux_ send-keys "clear; for i in \$(seq 40); do echo filler \$i; done; $v run -j 3 --step A '$(gate go1)' --step B '$(gate go1)' --step C 'echo c'" Enter
await '2 running' 5
touch "$work/go1"
await '* 3 steps in' 5
everything=$(scrollback)
grep -E 'running, |^ [|/\\-] [0-9.]+s ' <<<"$everything" >/dev/null && fail "a row of the area is left: $everything"
for i in $(seq 40); do
  [[ $(grep -cx "filler $i" <<<"$everything") == 1 ]] || fail "the line 'filler $i' is not there once"
done

# A prompt beside a step: its row is its own, the other's line after it.
ask="printf \"Continue? [y/N] \" >/dev/tty; read a </dev/tty; echo \"got \$a\""
tmux_ send-keys "clear; $v run -j 2 --step Ask '$ask' --step Quick 'touch quick.done'" Enter
await 'Continue? [y/N]' 5
for ((i = 0; i < 100; i++)); do [[ -e $work/quick.done ]] && break; sleep 0.05; done
row=$(grep -F 'Continue? [y/N]' <<<"$(screen)")
[[ $row == 'Continue? [y/N]' || $row == 'Continue? [y/N] ' ]] || fail "another line on the prompt's row: '$row'"
tmux_ send-keys "y" Enter
await '* 2 steps in' 5

# Ctrl-C: every step ends, the summary is written.
tmux_ send-keys "clear; $v run -j 2 --step A '$(gate never)' --step B '$(gate never)'" Enter
await '2 running' 5
tmux_ send-keys C-c
await '* 2 steps in' 5
grep -qF '0 ok, 2 cancelled' <<<"$(screen)" || fail "not every step was ended by Ctrl-C"

echo "ok: in GNU screen, the area taken away with every line kept, a prompt's row its own, Ctrl-C"
