#!/usr/bin/env bash
# Several steps on a terminal as a person sees them (tmux, an interactive
# bash): a row for each running step at the bottom, finished steps above
# it, the rows cut to the width, the "more" and counts rows, a resize, a
# two-row terminal, the cursor shown again after Ctrl-C and Ctrl-Z/fg, and
# a step that prompts on /dev/tty.
set -euo pipefail
cli=$1
source "$(dirname "$0")/tmux_lib.sh"
fail() { echo "$1"; screen; exit 1; }
cursor() { tmux_ display -p -t 0 '#{cursor_flag}'; }

shell 60 20
tmux_ set-option -g status off
v=$(printf %q "$cli")

# Rows while the steps run, one a step, with the last line of output;
# a finished step's line above them, its output whole below that line.
fresh
rm -f "$work"/go "$work"/fail
tmux_ send-keys "clear; $v run -j 3 --step Lint 'echo checking a.c; $(gate go)' --step 'Unit tests' '$(gate fail); echo boom; exit 2' --step Docs '$(gate go)' --step Pack '$(gate go)'" Enter
await '3 running, 0 done, 0 failed, 1 left' 5
await 'Lint  checking a.c' 5
screen | grep -E '^ [|/\\-] [0-9.]+s Lint  checking a\.c$' >/dev/null || fail "no row for Lint with its last line"
screen | grep -E '^ [|/\\-] [0-9.]+s Docs$' >/dev/null || fail "no row for Docs"
[[ $(cursor) == 0 ]] || fail "the cursor shows while the area stands"
touch "$work/fail"
await 'Unit tests' 5
await '[ !! ]' 5
grep -qx '   boom' <<<"$(screen | grep -A1 -E '^ \* Unit tests +exit 2( \([0-9.]+s\))? \[ !! \]$')" ||
  fail "the failed step's line and its output are not above the area"
await_re '^ [|/\\-] [0-9.]+s Pack$' 5 || fail "Pack did not start in the freed slot"
touch "$work/go"
await '* 4 steps in' 12
[[ $(cursor) == 1 ]] || fail "the cursor is hidden after the steps"
if screen | grep -E '^ [|/\\-] [0-9.]+s |running, ' >/dev/null; then fail "the area outlived the steps"; fi
screen | grep -x ' \[ !! \] Unit tests: exit 2' >/dev/null || fail "no summary"
[[ $(screen | grep -c 'Unit tests') == 2 ]] || fail "the failed step is shown other than once, and once in the summary"

# A narrow window: rows are cut, never wrapped; more steps than rows: the
# last step row counts the rest.
tmux_ resize-window -x 24 -y 6
steps=()
for i in 1 2 3 4 5 6; do steps+=(--step "Step number $i with a long name" "$(gate go6)"); done
fresh
tmux_ send-keys "clear; $v run -j 6 $(printf '%q ' "${steps[@]}")" Enter
await 'more running' 5
rows=$(screen | grep -c -E '^ [|/\\-] ')
[[ $rows == 3 ]] || fail "$rows step rows on a 6-row screen, not 3"
screen | grep -x ' \.\.\. and 3 more running' >/dev/null || fail "no row for the rest"
while IFS= read -r line; do
  ((${#line} <= 23)) || fail "a row wider than the window: '$line'"
done < <(screen)
tmux_ resize-window -x 40 -y 12
await '6 running, 0 done, 0 failed, 0 left' 3
[[ $(screen | grep -c -E '^ [|/\\-] ') == 6 ]] || fail "not redrawn for the larger window"
touch "$work/go6"
await '* 6 steps in' 12
if tmux_ capture-pane -p -S - -t 0 | grep -E 'running, ' >/dev/null; then
  fail "an old area was left in the scrollback"
fi

# Narrowed below the rows' width and widened again while steps run: tmux
# rewraps the rows, and the erase that follows takes every piece of them,
# so nothing of an old area stays on the screen or in the scrollback, and
# no line above it is lost. (The screen is full first, as after a while at
# a prompt: with empty rows below the area, tmux itself moves rows above
# the cursor into its history as it rewraps them, before any program hears
# of the resize.)
tmux_ resize-window -x 100 -y 20
pane=$(tmux_ display -p -t 0 '#{pane_tty}')
widthIs() { until [[ $(stty -F "$pane" size) == *" $1" ]]; do sleep 0.05; done; }
spinner() { screen | sed -n 's/^ \([|/\\-]\) [0-9.]*s First .*/\1/p'; }
# Right after a frame, so that none is drawn between tmux's rewrap and the
# size it then gives the terminal.
afterAFrame() {
  local was now
  was=$(spinner)
  until now=$(spinner) && [[ -n $now && $now != "$was" ]]; do sleep 0.01; done
}
widthIs 100
long=$(printf 'w%.0s' {1..150})
# $1 before the command, $2 a name for its gate, $3 what the failure adds.
narrowAndWiden() {
  fresh
  tmux_ clear-history -t 0
  tmux_ send-keys "clear; for i in \$(seq 30); do echo filler \$i; done; $1$v run -j 2 --step First 'echo $long; $(gate "wide$2")' --step Second 'echo $long; $(gate "wide$2")'" Enter
  await '2 running, 0 done' 5
  await_re '^ [|/\\-] [0-9.]+s First  w' 5
  afterAFrame
  tmux_ resize-window -x 40
  widthIs 40
  afterAFrame
  afterAFrame
  grep -E '^ [|/\\-] [0-9.]+s First' <<<"$(screen)" >/dev/null || fail "no area at 40 columns$3"
  afterAFrame
  tmux_ resize-window -x 100
  widthIs 100
  afterAFrame
  afterAFrame
  touch "$work/wide$2"
  await '* 2 steps in' 10
  everything=$(tmux_ capture-pane -p -S - -t 0)
  if grep -E 'running, |^ [|/\\-] [0-9.]+s |^w+$' <<<"$everything" >/dev/null; then
    fail "a row of an old area is left after narrowing and widening$3: $(grep -E 'running, |^ [|/\\-] |^w+$' <<<"$everything")"
  fi
  for i in $(seq 30); do
    [[ $(grep -cx "filler $i" <<<"$everything") == 1 ]] || fail "the line 'filler $i' is not there once$3"
  done
}
narrowAndWiden "" 1 ""
# tmux reached over ssh, as it were, from a terminal that names itself
# otherwise: none of tmux's variables, and another TERM.
narrowAndWiden "env -u TMUX -u TMUX_PANE -u TERM_PROGRAM TERM=xterm " 2 " with nothing to tell tmux"

# Two rows: the summary still comes, nothing wraps into a mess.
tmux_ resize-window -x 10 -y 2
fresh
tmux_ send-keys "clear; $v run --step A 'sleep 0.6' --step B 'exit 1'" Enter
for ((i = 0; i < 50; i++)); do
  [[ $(tmux_ capture-pane -p -J -S - -t 0 | tr -d '\n') == *' * 2 steps in'* ]] && break
  sleep 0.1
done
((i < 50)) || fail "no summary on a 2-row terminal"
tmux_ resize-window -x 60 -y 20

# Ctrl-C: every step ends, the cursor is shown, the summary written.
fresh
tmux_ send-keys "clear; $v run --step A 'echo \$\$ >a.pid; exec sleep 30' --step B 'echo \$\$ >b.pid; exec sleep 30'" Enter
await '2 running' 5
tmux_ send-keys C-c
await '* 2 steps in' 5
[[ $(cursor) == 1 ]] || fail "the cursor is hidden after Ctrl-C"
# (By pid: other tests may run a sleep of their own.)
for f in a.pid b.pid; do
  [[ -s $work/$f ]] || fail "a step did not start: no $f"
  kill -0 "$(cat "$work/$f")" 2>/dev/null && fail "a step outlived Ctrl-C"
done

# Ctrl-Z, then fg: the cursor is shown while stopped, the area comes back.
fresh
tmux_ send-keys "clear; $v run --step A '$(gate goz)' --step B '$(gate goz)'" Enter
await '2 running' 5
tmux_ send-keys C-z
await 'Stopped' 5
[[ $(cursor) == 1 ]] || fail "the cursor is hidden while stopped"
if screen | grep -E 'running, ' >/dev/null; then fail "the area stands while stopped"; fi
tmux_ send-keys "fg" Enter
await '2 running' 5
touch "$work/goz"
await '* 2 steps in' 12

# A step that prompts on /dev/tty gets the terminal, its prompt seen; the
# other goes on; the area comes back once it ends.
fresh
tmux_ send-keys "clear; $v run --step Slow 'sleep 2; echo slow done' --step Ask 'printf \"Proceed? \" >/dev/tty; read a </dev/tty; echo \"got \$a\"'" Enter
await 'Proceed?' 5
tmux_ send-keys "yes" Enter
await '* Ask' 5
await '* 2 steps in' 8
grep -qx '   got yes' <<<"$(screen)" || fail "the answer did not reach the step"
echo "ok: rows, cuts, the more and counts rows, resize, two rows, Ctrl-C, Ctrl-Z and fg, a prompt"
