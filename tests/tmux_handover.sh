#!/usr/bin/env bash
# Who has the terminal, as a person meets it in tmux: a single step's
# output indented alike around its prompt, Ctrl-\ at a prompt, two prompts
# one after the other (the first leaving echo off), Ctrl-Z under dash, a
# step that reads the terminal from the background where the caller
# ignored SIGTTOU, `stty tostop` with Ctrl-Z and bg, SIGSTOP then bg, and
# a failing step's title and screen clear, --pty with a prompt, a resize,
# Ctrl-Z and Ctrl-C, and a step's late output after Ctrl-C meant for the
# script around vornel.
set -euo pipefail
cli=$1
source "$(dirname "$0")/tmux_lib.sh"
fail() { echo "$1"; screen; exit 1; }
# Waits a bounded while for file $1 in $work to be written.
written() {
  local i
  for ((i = 0; i < 100; i++)); do [[ -s $work/$1 ]] && return 0; sleep 0.05; done
  fail "$1 was never written"
}

shell 80 24
tmux_ set-option -g status off
v=$(printf %q "$cli")
ask="printf \"Continue? [y/N] \" >/dev/tty; read a </dev/tty; echo \"got \$a\""

# A single step's output after its prompt is indented as before it.
fresh
tmux_ send-keys "clear; $v run --show=always Ask -- sh -c 'echo before; $ask; echo after'" Enter
await 'Continue? [y/N]' 5
tmux_ send-keys "y" Enter
await_re '^ \* Ask .*\[ ok \]$' 5
for want in '   before' 'Continue? [y/N] y' '   got y' '   after'; do
  grep -qxF -- "$want" <<<"$(screen)" || fail "no line '$want' around the prompt"
done

# Ctrl-\ at a step's prompt ends the run, as Ctrl-C does.
fresh
tmux_ send-keys "clear; $v run -j 2 --step Ask '$ask' --step Other 'echo \$\$ >other.pid; exec sleep 300'; echo \"status \$?\"" Enter
await 'Continue? [y/N]' 5
written other.pid
tmux_ send-keys 'C-\'
await_re '^status 131$' 5
kill -0 "$(cat "$work/other.pid")" 2>/dev/null && fail "the other step outlived Ctrl-\\"

# Two prompts one after the other, the first turning echo off and never
# back: each is handed the terminal, the second's answer shows as typed,
# the first's does not, and the run ends.
fresh
cat >"$work/first.sh" <<'SH'
stty -echo </dev/tty
printf 'Password: ' >/dev/tty
read p </dev/tty
echo "pw ${#p}"
touch first.done
SH
cat >"$work/second.sh" <<'SH'
until [ -e first.done ]; do sleep 0.05; done
printf 'Name? ' >/dev/tty
read n </dev/tty
echo "name $n"
SH
tmux_ send-keys "clear; $v run -j 2 --step First 'sh first.sh' --step Second 'sh second.sh'" Enter
await 'Password:' 5
tmux_ send-keys "hunter2" Enter
await 'Name?' 5
tmux_ send-keys "bob" Enter
await '* 2 steps in' 5
grep -qF 'Name? bob' <<<"$(screen)" || fail "the second prompt's answer did not echo"
grep -qF 'hunter2' <<<"$(screen)" && fail "the first prompt's answer echoed"
tmux_ send-keys "stty -a | tr ' ' '\\n' | grep -x -- '-\\?echo'" Enter
await_re '^echo$' 5

# Ctrl-Z under dash, which puts back no terminal settings of its own: the
# user's are back before vornel stops.
if command -v dash >/dev/null; then
fresh
tmux_ send-keys "clear; PS1='% ' dash -i" Enter
await_re '^% ?$' 5
tmux_ send-keys "$v run -j 2 --step A '$(gate dash.go)' --step B '$(gate dash.go)'" Enter
await '2 running' 5
tmux_ send-keys C-z
await_re 'Stopped' 5
tmux_ send-keys "stty -a | tr ' ' '\\n' | grep -x -- '-\\?echo'" Enter
await_re '^echo$' 5
tmux_ send-keys "fg" Enter
await '2 running' 5
touch "$work/dash.go"
await '* 2 steps in' 5
tmux_ send-keys "exit" Enter
await_re '^\$ ?$' 5
else
  echo "dash is not installed: Ctrl-Z under dash not tried"
fi

# In the background, with SIGTTOU ignored by vornel's caller, a step that
# reads the terminal is not handed it: the shell keeps it; fg hands it.
fresh
tmux_ send-keys "clear; (trap '' TTOU; exec $v run -j 2 --step Read '$ask' --step Wait '$(gate bg.go)') &" Enter
await_re '^\[1\] [0-9]+' 5
tmux_ send-keys "echo still mine" Enter
await_re '^still mine$' 5
grep -qF 'got echo' <<<"$(screen)" && fail "the step read what was typed at the shell"
tmux_ send-keys "fg" Enter
# Typed once the step has the terminal: its prompt was on the screen from
# the background already, and vornel drops what was typed before it hands
# the terminal over.
for ((i = 0; i < 100; i++)); do
  [[ $(tmux_ display -p -t 0 '#{pane_current_command}') == sh ]] && break
  sleep 0.05
done
tmux_ send-keys "y" Enter
touch "$work/bg.go"
await '* 2 steps in' 5

# Under stty tostop, after Ctrl-Z and bg, vornel writing its lines stops
# as any background job does; fg lets it finish.
fresh
tmux_ send-keys "clear; stty tostop; $v run -j 2 --step A '$(gate tostop.go)' --step B '$(gate tostop.go)'" Enter
await '2 running' 5
tmux_ send-keys C-z
await 'Stopped' 5
tmux_ send-keys "bg" Enter
joined=1 await_re '^\[1\]\+ .* &$' 5
fresh
touch "$work/tostop.go"
# Asked until the steps have ended and vornel has written, a bounded while.
for ((i = 0; i < 50; i++)); do
  tmux_ send-keys "clear; jobs" Enter
  sleep 0.1
  grep -qE '^\[1\]\+ +Stopped' <<<"$(screen)" && break
done
await_re '^\[1\]\+ +Stopped' 1
tmux_ send-keys "fg" Enter
await '* 2 steps in' 5
tmux_ send-keys "stty -tostop" Enter

# Stopped from outside (SIGSTOP, which vornel cannot catch, so that it
# leaves the terminal as it set it) and sent on with bg: putting the
# terminal back from the background does not stop it.
fresh
tmux_ send-keys "clear; $v run -j 2 --step A 'echo \$PPID >vornel.pid; $(gate stopped.go)' --step B '$(gate stopped.go)'" Enter
await '2 running' 5
written vornel.pid
kill -STOP "$(cat "$work/vornel.pid")"
await 'Stopped' 5
tmux_ send-keys "bg" Enter
joined=1 await_re '^\[1\]\+ .* &$' 5
touch "$work/stopped.go"
await '* 2 steps in' 5
tmux_ send-keys Enter  # the shell tells of the job's end at its next prompt
await 'Done' 5

# A failing step's block is text: its title and screen clearing taken
# out, so the pane keeps its title and the lines above stay.
fresh
tmux_ select-pane -t 0 -T kept-title
tmux_ send-keys "clear; echo above; $v run -j 2 --step Noisy 'printf \"\\033]2;retitled\\007\\033[2J\\033[Hafter the clear\\n\"; exit 1' --step Quiet true" Enter
await '* 2 steps in' 5
[[ $(tmux_ display -p -t 0 '#{pane_title}') == kept-title ]] || fail "the step's title reached the pane"
grep -qx 'above' <<<"$(screen)" || fail "the step's screen clearing reached the terminal"
grep -qx '   after the clear' <<<"$(screen)" || fail "the block's text is not there"

# --pty as without it: a /dev/tty prompt handed over and answered, the
# step's size following the window, Ctrl-Z and fg, Ctrl-C.
fresh
tmux_ send-keys "clear; $v run --pty -j 2 --step Ask '$ask' --step Size 'stty size <&1 >size1; trap \"stty size <&1 >size2\" WINCH; $(gate pty.go)'" Enter
await 'Continue? [y/N]' 5
tmux_ send-keys "y" Enter
written size1
[[ $(cat "$work/size1") == "24 80" ]] || fail "the step's terminal is $(cat "$work/size1"), not 24 80"
tmux_ resize-window -x 70 -y 20
for ((i = 0; i < 100; i++)); do [[ -s $work/size2 ]] && break; sleep 0.05; done
[[ $(cat "$work/size2" 2>/dev/null) == "20 70" ]] || fail "the resize did not reach the step"
tmux_ resize-window -x 80 -y 24
tmux_ send-keys C-z
await 'Stopped' 5
tmux_ send-keys "fg" Enter
touch "$work/pty.go"
await '* 2 steps in' 5
fresh
tmux_ send-keys "clear; $v run --pty T -- sh -c 'echo \$\$ >pty.pid; exec sleep 300'" Enter
written pty.pid
tmux_ send-keys C-c
await_re 'SIGINT .*\[ !! \]$' 5
tmux_ send-keys 'echo "status $?"' Enter
await_re '^status 130$' 5
kill -0 "$(cat "$work/pty.pid")" 2>/dev/null && fail "the --pty step outlived Ctrl-C"

# A step's late output still arrives after Ctrl-C ends the script that
# ran vornel.
fresh
cat >"$work/late.sh" <<SH
$v run T -- sh -c '( $(gate late.go); echo late line ) &'
touch vornel.done
sleep 300
SH
tmux_ send-keys "clear; sh late.sh" Enter
for ((i = 0; i < 100; i++)); do [[ -e $work/vornel.done ]] && break; sleep 0.05; done
tmux_ send-keys C-c
await_re '^\$ ?$' 5
touch "$work/late.go"
await 'late line' 5

echo "ok: the prompt's output indented alike, Ctrl-\\ ends the run, prompts one after another, Ctrl-Z under dash, no terminal handed from the background, tostop in the background, the terminal put back from the background, --pty as without it, late output after Ctrl-C"
