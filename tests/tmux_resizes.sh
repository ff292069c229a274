#!/usr/bin/env bash
# The live area on a full screen in tmux through many resizes while its
# steps run: narrower and wider again and again, and fewer rows than the
# area has. After the run no row of an old area is left on the screen or
# in the history, and every line written above it is there once. The
# same again from a shell with none of tmux's variables, as over ssh.
set -euo pipefail
cli=$1
source "$(dirname "$0")/tmux_lib.sh"
fail() { echo "$1"; exit 1; }

shell 100 24
tmux_ set-option -g status off
v=$(printf %q "$cli")
pane=$(tmux_ display -p -t 0 '#{pane_tty}')
long=$(printf 'w%.0s' {1..95})
# Waits until the pane's terminal is $1 rows by $2 columns and vornel has
# drawn a frame since: the first row's spinner turned.
spinner() { screen | sed -n 's/^ \([|/\\-]\) [0-9.]*s S1\( .*\)\{0,1\}$/\1/p'; }
drawnAt() {
  local was now
  until [[ $(stty -F "$pane" size) == "$1 $2" ]]; do sleep 0.05; done
  was=$(spinner)
  until now=$(spinner) && [[ -n $now && $now != "$was" ]]; do sleep 0.01; done
}
# $1 steps at once, each with a row as wide as the window, under the shell
# words $2, through the sizes "ROWSxCOLS" in $3; $4 names the case.
resized() {
  local steps=$1 prefix=$2 sizes=$3 what=$4 args="" i size everything
  for ((i = 1; i <= steps; i++)); do args+=" --step S$i 'echo $long; $(gate "go$what")'"; done
  printf '%s\n' "clear; seq 1 60; $prefix$v run -j $steps$args" >"$work/$what.sh"
  fresh
  tmux_ clear-history -t 0
  tmux_ send-keys "sh $what.sh" Enter
  await "$steps running, 0 done" 5 || exit 1
  await_re "^ [|/\\\\-] [0-9.]+s S1  w" 5 || exit 1
  for size in $sizes 24x100; do
    tmux_ resize-window -y "${size%x*}" -x "${size#*x}"
    drawnAt "${size%x*}" "${size#*x}"
  done
  touch "$work/go$what"
  await "* $steps steps in" 10 || exit 1
  everything=$(tmux_ capture-pane -p -J -S - -t 0)
  if grep -E 'running, |^ [|/\\-] [0-9.]+s ' <<<"$everything" >/dev/null; then
    fail "$what: a row of an old area is left: $(grep -E 'running, |^ [|/\\-] [0-9.]+s ' <<<"$everything" | cut -c1-40)"
  fi
  for i in $(seq 60); do
    [[ $(grep -cx "$i" <<<"$everything") == 1 ]] || fail "$what: the line '$i' is not there once"
  done
}

narrowing="24x40 24x100 24x40 24x100 24x20 24x100 24x30"
resized 3 "" "$narrowing" narrowed
# Fewer rows than the area takes, then more, then fewer again.
resized 40 "" "10x100 15x100 8x100" shortened
# Nothing in the environment says the terminal rewraps its rows.
resized 3 "env -u TMUX -u TMUX_PANE -u TERM_PROGRAM TERM=xterm " "$narrowing" unnamed
echo "ok: narrowed, widened and shortened over and over, no stale row and no line lost"
