# What the tmux checks share: a server of their own in a scratch directory,
# the screen as text, and a wait for something to show on it. The caller
# sets `joined` to 1 to read wrapped lines joined.
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
export LC_ALL=C.UTF-8

work=$(mktemp -d)
socket=$work/tmux.sock
tmux_() { TERM=xterm tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
screen() {
  if [[ ${joined:-0} == 1 ]]; then tmux_ capture-pane -p -J -t 0; else tmux_ capture-pane -p -t 0; fi
}
# Starts an interactive bash in a window $1 columns by $2 rows, with a
# clean environment, the prompt "$ " and $work as its directory; $3 is
# more to run there first.
shell() {
  tmux_ new-session -d -x "$1" -y "$2" "env -i PATH=$PATH HOME=$work HISTFILE=/dev/null TERM=xterm TMUX=$socket,0,0 bash --norc --noprofile -i"
  tmux_ send-keys "PS1='$ '; cd $work${3:+; $3}" Enter
  await '$ ' 5
}
# Waits up to $3 seconds for a line that grep $1 matches with $2.
seen() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -q "$1" -- "$2" <<<"$(screen)" && return 0
    sleep 0.1
  done
  echo "not on the screen after $3 s: $2"
  screen
  return 1
}
# Waits up to $2 seconds for the screen to show $1, or (await_re) a line
# matching the extended regular expression $1.
await() { seen -F "$1" "$2"; }
await_re() { seen -E "$1" "$2"; }
# Waits up to 5 seconds for a new frame on the row that grep -E $1
# matches: its text changes, as the spinner turns and the time counts.
newFrame() {
  local was now i
  was=$(screen | grep -E -m1 -- "$1" || true)
  for ((i = 0; i < 500; i++)); do
    now=$(screen | grep -E -m1 -- "$1" || true)
    [[ -n $now && $now != "$was" ]] && return 0
    sleep 0.01
  done
  echo "no new frame on the row '$1' after 5 s"
  screen
  return 1
}
# A step's command that waits for the gate file $1 (in $work) to appear.
gate() { printf 'until [ -e %s ]; do sleep 0.05; done' "$1"; }
# Clears the screen and waits until only the prompt is left, so that a
# wait for the next case cannot be met by what the last one left.
fresh() {
  local i
  tmux_ send-keys clear Enter
  for ((i = 0; i < 50; i++)); do
    [[ $(screen | grep -c .) == 1 ]] && return 0
    sleep 0.1
  done
  echo "the screen did not clear"
  screen
  return 1
}
