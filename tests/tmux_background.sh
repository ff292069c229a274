#!/usr/bin/env bash
# Several steps sent to the background as a person does it in tmux: Ctrl-Z
# then bg, or started with &. In the background vornel draws nothing:
# the shell's prompt and what is typed there stay as they are, the cursor
# shows, steps that end are plain lines; fg brings the area back.
set -euo pipefail
cli=$1
source "$(dirname "$0")/tmux_lib.sh"
fail() { echo "$1"; screen; exit 1; }
cursor() { tmux_ display -p -t 0 '#{cursor_flag}'; }
size() { stat -c %s "$work/raw"; }
# What vornel's drawing writes: the cursor hidden, moved up, a row erased.
drawing() { tail -c +"$(($1 + 1))" "$work/raw" | grep -aE $'\e\\[\\?25l|\e\\[[0-9]*A|\e\\[2K' >/dev/null; }

joined=1
shell 80 20
tmux_ set-option -g status off
v=$(printf %q "$cli")
: >"$work/raw"
tmux_ pipe-pane -o -t 0 "cat >>$work/raw"

# Ctrl-Z, bg, a line typed at the prompt while the steps end.
fresh
tmux_ send-keys "clear; $v run -j 2 --step A '$(gate go1)' --step B '$(gate go1)'" Enter
await '2 running' 5
tmux_ send-keys C-z
await 'Stopped' 5
tmux_ send-keys "bg" Enter
await_re '^\[1\]\+ .* &$' 5
mark=$(size)
tmux_ send-keys "echo typed here"
await '$ echo typed here' 5
[[ $(cursor) == 1 ]] || fail "the cursor is hidden in the background"
touch "$work/go1"
await '* 2 steps in' 5
drawing "$mark" && fail "vornel drew in the background"
grep -qE '^\$ echo typed here' <<<"$(screen)" || fail "the typed line was written over"
grep -qF ' [ ok ] A' <<<"$(screen)" || fail "no plain end line for A"
tmux_ send-keys Enter
await_re '^typed here$' 5

# Started with &: nothing drawn; fg brings the area back.
fresh
tmux_ send-keys "clear; $v run -j 2 --step A '$(gate go2)' --step B '$(gate go2)' &" Enter
await_re '^\[1\] [0-9]+' 5
mark=$(size)
tmux_ send-keys "jobs" Enter
await_re '^\[1\]\+ +Running' 5
drawing "$mark" && fail "vornel drew when started with &"
tmux_ send-keys "fg" Enter
await '2 running' 5
touch "$work/go2"
await '* 2 steps in' 5
[[ $(cursor) == 1 ]] || fail "the cursor is hidden after fg and the end"
# Under the user's `stty tostop`, started with &: vornel holds what it
# would write, so that it is not stopped while steps run: the slot Alpha
# frees starts Gamma, and Beta's time is its own, not until fg. Once the
# steps are over it writes, and is stopped as any job that writes.
fresh
tmux_ send-keys "stty tostop; clear; $v run -j 2 --junit=report.xml --step Alpha true --step Beta 'date +%s%N >beta.start; $(gate go3); date +%s%N >beta.end' --step Gamma 'touch gamma.started' &" Enter
await_re '^\[1\] [0-9]+' 5
pid=$(screen | sed -n 's/^\[1\] \([0-9]*\)$/\1/p')
for ((i = 0; i < 100; i++)); do [[ -e $work/gamma.started ]] && break; sleep 0.05; done
[[ -e $work/gamma.started ]] || fail "no step started in a freed slot while in the background under tostop"
touch "$work/go3"
stateOf() { awk '{print $3}' "/proc/$pid/stat" 2>/dev/null; }
for ((i = 0; i < 100; i++)); do [[ $(stateOf) == T ]] && break; sleep 0.05; done
[[ $(stateOf) == T ]] || fail "vornel was not stopped when it wrote in the background under tostop"
sleep 1.5  # the user's pause before fg, which the time must not take in
tmux_ send-keys "fg" Enter
await '* 3 steps in' 5
tmux_ send-keys "stty -tostop" Enter
lines=$(screen | grep -E '^ \[ ok \] ')
[[ $lines == *Alpha*Gamma*Beta* ]] || fail "the lines are not in the order the steps ended: $lines"
took=$(sed -n 's/.*<testcase name="Beta"[^>]* time="\([0-9.]*\)".*/\1/p' "$work/report.xml")
[[ -n $took ]] || fail "no time for Beta in the report: $(cat "$work/report.xml")"
life=$((($(cat "$work/beta.end") - $(cat "$work/beta.start")) / 1000000))
awk -v t="$took" -v l="$life" 'BEGIN { exit !(t * 1000 < l + 1000) }' ||
  fail "Beta took ${life} ms, and is given ${took} s"
# The run's time, too, ends with its last step, not with fg.
run=$(sed -n 's/.*<testsuite [^>]* time="\([0-9.]*\)".*/\1/p' "$work/report.xml")
awk -v t="$run" -v l="$life" 'BEGIN { exit !(t != "" && t * 1000 < l + 1000) }' ||
  fail "the run is given ${run} s, its longest step ${life} ms"
echo "ok: nothing drawn in the background, the prompt and typed line intact; fg brings the area back; under tostop the run goes on"
