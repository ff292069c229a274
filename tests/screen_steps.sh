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

# Resized while rows as wide as the window stand: screen rewraps them and
# keeps their rows' "wrapped" mark, so that a widening could join rows of
# the area with the lines above it.
pane=$(tmux_ display -p -t 0 '#{pane_tty}')
long=$(printf 'w%.0s' {1..95})
spinner() { screen | sed -n 's/^ \([|/\\-]\) [0-9.]*s S1\( .*\)\{0,1\}$/\1/p'; }
# The pane at $1 rows by $2 columns, and a frame of vornel's drawn since.
drawnAt() {
  local was now
  tmux_ resize-window -y "$1" -x "$2"
  until [[ $(stty -F "$pane" size) == "$1 $2" ]]; do sleep 0.05; done
  was=$(spinner)
  until now=$(spinner) && [[ -n $now && $now != "$was" ]]; do sleep 0.01; done
}
# $1 steps at once through the sizes "ROWSxCOLS" in $2; $3 names the case.
resized() {
  local args="" i size
  for ((i = 1; i <= $1; i++)); do args+=" --step S$i 'echo $long; $(gate "go$3")'"; done
  printf '%s\n' "clear; seq -f '$3 %g' 60; $v run -j $1$args" >"$work/$3.sh"
  tmux_ send-keys "sh $work/$3.sh" Enter
  await "$1 running, 0 done" 5
  await_re "^ [|/\\-] [0-9.]+s S1  w" 5
  for size in $2 30x100; do drawnAt "${size%x*}" "${size#*x}"; done
  touch "$work/go$3"
  await "* $1 steps in" 10
  everything=$(scrollback)
  grep -E 'running, |^ [|/\\-] [0-9.]+s ' <<<"$everything" >/dev/null && fail "$3: a row of the area is left"
  for i in $(seq 60); do
    [[ $(grep -cx "$3 $i" <<<"$everything") == 1 ]] || fail "$3: the line '$3 $i' is not there once"
  done
}
# Steps with lines above them, as they are, then resized.
resized 3 "" unresized
resized 5 "30x40" narrowed
resized 3 "30x40 30x100 30x40 30x100 30x20 30x100 30x30" again
resized 30 "10x100 20x100 8x100" shortened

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
