#!/usr/bin/env bash
# vornel run as a person uses it in a terminal (tmux, an interactive bash):
# Enter pressed mid-step, a prompt under --show=fail seen and answered,
# Ctrl-Z then fg, a window narrowed mid-step, and the terminal's settings
# as they were after every way out.
set -euo pipefail
cli=$1
joined=1
source "$(dirname "$0")/tmux_lib.sh"

shell 100 30 "stty -g >start"

v=$(printf %q "$cli")
# Enter twice mid-step: nothing echoes, so no frame is left behind and the
# marker lands on the step's own row; the Enters reach the shell after.
fresh
tmux_ send-keys "clear; $v run Typing -- sh -c '$(gate typed)'" Enter
await '* Typing' 5
newFrame '^ \* Typing'
tmux_ send-keys Enter
newFrame '^ \* Typing'
tmux_ send-keys Enter
newFrame '^ \* Typing'
touch "$work/typed"
await '[ ok ]' 5
screen | grep -E '^ \* Typing \.\.\. +(\([0-9.]+s\) )?\[ ok \]$' >/dev/null ||
  { echo "the marker is not on the step's row after Enter"; screen; exit 1; }
if screen | grep -E '^ +[|/\\-]( |$)|\[ (\|\||//|--) \]' >/dev/null; then
  echo "a stale frame is left on the screen"
  screen
  exit 1
fi

# The window narrowed below the begin line mid-step: the text stays once
# and the marker still ends on the last column.
long=$(printf 'x%.0s' {1..45})
fresh
tmux_ send-keys "clear; $v run $long -- sh -c '$(gate narrowed)'" Enter
await "* $long" 5
newFrame "^ \\* $long"
tmux_ resize-window -x 50
pane=$(tmux_ display -p -t 0 '#{pane_tty}')
for ((i = 0; i < 100; i++)); do [[ $(stty -F "$pane" size) == *" 50" ]] && break; sleep 0.05; done
sleep 0.3  # frames vornel may try on the narrowed window, if it wrongly would
touch "$work/narrowed"
await '[ ok ]' 5
# (A reflowing terminal may push the begin row into the scrollback.)
shown=$(tmux_ capture-pane -p -J -S - -t 0 | grep -c "^ \* $long")
[[ $shown == 1 ]] || { echo "the text is shown $shown times"; screen; exit 1; }
if tmux_ capture-pane -p -J -S - -t 0 | grep -vF '[ ok ]' | grep -E '[0-9]\.[0-9]s' >/dev/null; then
  echo "frames were drawn on the reflowed row"
  screen
  exit 1
fi
marker=$(tmux_ capture-pane -p -t 0 | grep -F '[ ok ]')
[[ $(printf '%s' "$marker" | wc -L) == 50 ]] || { echo "marker not on column 50: '$marker'"; exit 1; }
tmux_ resize-window -x 100

# Narrowed below the text and its spinner, and widened again mid-step: the
# row was rewrapped meanwhile, and rejoined; written again whole, it takes
# the marker, and nothing of a frozen frame is left. The pane's own
# terminal is asked for its size: tmux may reflow the screen a while
# before it tells the terminal.
frames=0.6  # a few of the spinner's frames: one is drawn while narrow
pane=$(tmux_ display -p -t 0 '#{pane_tty}')
widthIs() { until [[ $(stty -F "$pane" size) == *" $1" ]]; do sleep 0.05; done; }
widthIs 100
fresh
tmux_ send-keys "clear; $v run $long -- sh -c '$(gate widened)'" Enter
await "* $long" 5
tmux_ resize-window -x 40
widthIs 40
sleep "$frames"
tmux_ resize-window -x 100
widthIs 100
sleep "$frames"
touch "$work/widened"
await '[ ok ]' 5
await_re '^\$ $' 5  # the prompt after it: vornel has returned
screen | grep . >"$work/lines"
{ [[ $(wc -l <"$work/lines") == 2 ]] &&
  grep -E "^ \* $long \.\.\. +\([0-9.]+s\) \[ ok \]\$" <(sed -n 1p "$work/lines") >/dev/null &&
  [[ $(sed -n 2p "$work/lines") == '$ ' ]]; } ||
  { echo "after narrowing and widening the screen is:"; cat -A "$work/lines"; exit 1; }

# The terminal's settings after every way out, against those the session
# started with, read by a plain sh, which puts nothing back itself as an
# interactive shell may.
for step in "run Ok -- true" "run Failing -- false" "run Slow -- sleep 3"; do
  fresh
  tmux_ send-keys "clear; sh -c 'trap \"stty -g >after; exit 130\" INT; $v $step; stty -g >after'; cmp -s start after && echo same-\$((1 + 1))" Enter
  if [[ $step == *Slow* ]]; then
    await '* Slow' 5
    newFrame '^ \* Slow'
    tmux_ send-keys C-c
  fi
  await same-2 5 || { echo "the settings changed after: $step"; exit 1; }
done

# A prompt read from standard input: the command gets the terminal, and
# what it wrote so far is shown though --show=fail keeps it otherwise.
# (The prompt is made by printf, so that the command line typed does not
# show it already.)
fresh
tmux_ send-keys "clear; $(printf %q "$cli") run Asking -- sh -c 'printf \"Proceed [%s/n] \" Y; read a; echo \"got \$a\" >answer'" Enter
await 'Proceed [Y/n]' 5
tmux_ send-keys "yes" Enter
await '[ ok ]' 5
[[ $(cat "$work/answer") == "got yes" ]] || { echo "the answer did not reach the command"; exit 1; }

# A prompt on /dev/tty, as sudo and ssh write theirs: the command stops on
# its first write (TOSTOP), is given the terminal, and is answered.
fresh
tmux_ send-keys "clear; $v run Signing -- sh -c 'printf \"Pass%s: \" phrase >/dev/tty; read p </dev/tty; echo \"got \$p\" >tty-answer'" Enter
await 'Passphrase: ' 5
tmux_ send-keys "secret" Enter
await '[ ok ]' 5
[[ $(cat "$work/tty-answer") == "got secret" ]] || { echo "the /dev/tty answer was lost"; exit 1; }
screen | grep -E '^ \* Signing +\[ ok \]$' >/dev/null ||
  { echo "the step did not end on a line of its own"; screen; exit 1; }

# A command that only writes to the terminal itself: its line stays whole,
# not drawn over by frames or the marker.
fresh
tmux_ send-keys "clear; $v run Direct -- sh -c 'echo straight >/dev/tty; $(gate direct)'" Enter
await 'straight' 5
sleep 0.5  # two frames' time, in which none may be drawn over the line
touch "$work/direct"
await '[ ok ]' 5
[[ $(screen | grep -F straight) == straight ]] ||
  { echo "the command's own line was drawn over"; screen; exit 1; }

# In the background, a command that asks for the terminal stops with
# vornel, as any background job does; fg gives it the terminal.
fresh
tmux_ send-keys "clear; $v run Behind -- sh -c 'read a; echo \"got \$a\" >behind' &" Enter
# The shell tells of a stop at its next prompt: asked until it does.
for ((i = 0; i < 50; i++)); do
  tmux_ send-keys "jobs" Enter
  grep -qF 'Stopped' <<<"$(screen)" && break
  sleep 0.1
done
await 'Stopped' 5
tmux_ send-keys "fg" Enter
# Typed once the command has the terminal, as a person would.
for ((i = 0; i < 100; i++)); do
  [[ $(tmux_ display -p -t 0 '#{pane_current_command}') == sh ]] && break
  sleep 0.05
done
tmux_ send-keys "late" Enter
await '[ ok ]' 5
[[ $(cat "$work/behind") == "got late" ]] || { echo "the background step's answer was lost"; exit 1; }

# Ctrl-Z stops the step with its command; fg continues both.
fresh
tmux_ send-keys "clear; $(printf %q "$cli") run Waiting -- sh -c 'echo \$\$ >waiting.pid; $(gate waited)'" Enter
await '* Waiting' 5
newFrame '^ \* Waiting'
tmux_ send-keys C-z
await 'Stopped' 5
touch "$work/waited"
# The command is stopped with vornel: it cannot see its gate.
[[ $(ps -o stat= -p "$(cat "$work/waiting.pid")") == T* ]] ||
  { echo "the command was not stopped with vornel"; screen; exit 1; }
if grep -qF '[ ok ]' <<<"$(screen)"; then
  echo "the step ended while stopped"
  screen
  exit 1
fi
tmux_ send-keys "fg" Enter
await '[ ok ]' 10
tmux_ send-keys "echo \"status \$?\"" Enter
await 'status 0' 5
screen | grep -E '^ \* Waiting \.\.\. +(\([0-9.]+s\) )?\[ ok \]$' >/dev/null ||
  { echo "no [ ok ] on the step's row after fg"; screen; exit 1; }
fresh
tmux_ send-keys "clear; stty -g >after; cmp -s start after && echo same-\$((1 + 1))" Enter
await same-2 5 || { echo "the settings changed after Ctrl-Z and fg"; exit 1; }
echo "Enter, prompts on stdin and /dev/tty, Ctrl-Z and fg, and a narrower window kept the step whole"
