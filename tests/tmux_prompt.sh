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
# The quick step's line waited for the prompt, and comes first: it ended
# first.
lines=$(screen)
prompt_at=$(grep -n -F 'Continue? [y/N]' <<<"$lines" | head -1 | cut -d: -f1)
quick_at=$(grep -n -F ' * Quick ' <<<"$lines" | head -1 | cut -d: -f1)
ask_at=$(grep -n -F ' * Ask ' <<<"$lines" | head -1 | cut -d: -f1)
[[ -n $prompt_at && -n $quick_at && -n $ask_at && $prompt_at -lt $quick_at && $quick_at -lt $ask_at ]] ||
  fail "the quick step's line is not after the prompt and before the prompt's step's end"

# A prompt parks lines, not the run: the other slot is used again and
# again while the prompt waits, and their lines come after it, in the
# order the steps ended.
fresh
tmux_ send-keys "clear; $v run -j 2 --step Ask '$ask' --step S1 'touch s1' --step S2 '$(gate s1); touch s2' --step S3 '$(gate s2); touch s3'" Enter
await 'Continue? [y/N]' 5
for ((i = 0; i < 100; i++)); do [[ -e $work/s3 ]] && break; sleep 0.05; done
[[ -e $work/s3 ]] || fail "the other steps did not run while the prompt waited"
tmux_ send-keys "y" Enter
await '* 4 steps in' 5
order=$(screen | grep -oE '^ \* (S[123]|Ask) ' | tr -d ' *' | tr '\n' ' ')
[[ $order == "S1 S2 S3 Ask " ]] || fail "the lines came as '$order', not in the order the steps ended"

# The first failure in time decides, though the prompt held both lines:
# F3 fails first, F5 given first.
fresh
reaped() { for ((i = 0; i < 100; i++)); do [[ -s $work/$1 ]] && ! kill -0 "$(cat "$work/$1")" 2>/dev/null && return 0; sleep 0.05; done; fail "$1 never ended"; }
tmux_ send-keys "clear; $v run -j 3 --step Ask '$ask' --step F5 'echo \$\$ >f5.pid; $(gate f5.go); exit 5' --step F3 'echo \$\$ >f3.pid; $(gate f3.go); exit 3'; echo \"status \$?\"" Enter
await 'Continue? [y/N]' 5
touch "$work/f3.go"
reaped f3.pid
touch "$work/f5.go"
reaped f5.pid
tmux_ send-keys "y" Enter
await_re '^status 3$' 5
failed=$(screen | sed -n '/steps in/,$p' | grep -oE '\[ !! \] F[35]' | tr '\n' ' ')
[[ $failed == "[ !! ] F3 [ !! ] F5 " ]] || fail "the failures listed as '$failed', not in the order in time"

# --fail-fast: a failure while the prompt waits ends the prompt's step too.
fresh
tmux_ send-keys "clear; $v run -j 2 --fail-fast --step Ask '$ask' --step Bad '$(gate bad.go); exit 3'; echo \"status \$?\"" Enter
await 'Continue? [y/N]' 5
touch "$work/bad.go"
await_re '^status 3$' 5
grep -qF '1 failed, 1 cancelled' <<<"$(screen)" || fail "the prompt's step was not cancelled"

# Ctrl-C at a prompt after three steps had ended: they keep their outcome,
# and the note is not written on the prompt's row.
fresh
tmux_ send-keys "clear; $v run -j 3 --step A true --step B true --step C true --step Ask '$ask' --step Other 'echo \$\$ >other3.pid; $(gate never)'" Enter
await 'Continue? [y/N]' 5
for ((i = 0; i < 50; i++)); do [[ -s $work/other3.pid ]] && break; sleep 0.1; done
tmux_ send-keys C-c
await '* 5 steps in' 5
grep -qE ': 3 ok, 2 cancelled$' <<<"$(screen)" || fail "the steps that had ended lost their outcome"
row=$(grep -F 'Continue? [y/N]' <<<"$(screen)")
[[ $row != *"passed on"* ]] || fail "a note was written on the prompt's row: '$row'"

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
