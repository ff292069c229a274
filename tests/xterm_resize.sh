#!/usr/bin/env bash
# Several steps in xterm, which cuts the rows a narrower window no longer
# holds where tmux rewraps them: narrowed and widened, or shortened below
# the area's height, while the steps run, nothing of an old area stays on
# the screen or in the saved lines, and no line above it is lost. xterm runs headless under Xvfb; escape sequences
# resize it and have it print its saved lines and screen to a file.
set -euo pipefail
cli=$1
for c in xterm Xvfb; do
  command -v "$c" >/dev/null || { echo "$c is not installed: skipped"; exit 77; }
done
export LC_ALL=C.UTF-8
work=$(mktemp -d)
xvfb=
trap '[[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
# Waits up to $2 seconds for file $1.
waitFor() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do
    [[ -s $1 ]] && return 0
    sleep 0.05
  done
  fail "no $1 after $2 s"
}

Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
waitFor "$work/display" 10
export DISPLAY=:$(cat "$work/display")

long=$(printf 'w%.0s' {1..150})
# $1 steps at once, each with a row as wide as the window, through the
# sizes "ROWS;COLS" in $2, back to 20 rows by 100 columns; $3 names the case.
inXterm() {
  local steps=$1 sizes=$2 what=$3 gate="until [ -e $work/go$3 ]; do sleep 0.05; done" i size
  local more=""
  for ((i = 2; i <= steps; i++)); do more+=" --step S$i 'echo $long; $gate'"; done
  rm -f "$work/tty" "$work/first" "$work/finished" "$work/printed" "$work/print"
  cat >"$work/inside.sh" <<INSIDE
tty >$work/tty.tmp && mv $work/tty.tmp $work/tty
for i in \$(seq 30); do echo filler \$i; done
$(printf %q "$cli") run -j $steps --step First 'echo \$PPID >$work/first; echo $long; $gate'$more
echo \$? >$work/finished
until [ -e $work/printed ]; do sleep 0.05; done
INSIDE
  xterm -geometry 100x20 -xrm 'XTerm*allowWindowOps: true' \
    -xrm "XTerm*printerCommand: cat >>$work/print" -xrm 'XTerm*printAttributes: 0' \
    -xrm 'XTerm*saveLines: 1000' -e bash "$work/inside.sh" 2>/dev/null &
  term=$!
  waitFor "$work/tty" 10
  tty=$(cat "$work/tty")
  waitFor "$work/first" 10
  vornel=$(cat "$work/first")
  drawn
  for size in $sizes "20;100"; do
    printf '\033[8;%st' "$size" >"$tty"
    until [[ $(stty -F "$tty" size) == "${size%;*} ${size#*;}" ]]; do sleep 0.05; done
    drawn
  done
  touch "$work/go$what"
  waitFor "$work/finished" 10
  [[ $(cat "$work/finished") == 0 ]] || fail "$what: vornel ended with $(cat "$work/finished")"
  printf '\033[?11i' >"$tty"  # every page: the saved lines and the screen
  # Printed once the screen's last line, the summary, is in the file.
  for ((i = 0; i < 100; i++)); do
    grep -qE '^ \* [0-9]+ steps in' "$work/print" 2>/dev/null && break
    sleep 0.05
  done
  touch "$work/printed"
  wait "$term" || true
  waitFor "$work/print" 5
  everything=$(cat "$work/print")
  if grep -E 'running, |^ [|/\\-] [0-9.]+s ' <<<"$everything" >/dev/null; then
    fail "$what: a row of an old area is left: $(grep -E 'running, |^ [|/\\-] ' <<<"$everything")"
  fi
  for i in $(seq 30); do
    [[ $(grep -cx "filler $i" <<<"$everything") == 1 ]] || fail "$what: the line 'filler $i' is not there once"
  done
  grep -qE "^ \* $steps steps in [0-9.]+s: $steps ok\$" <<<"$everything" || fail "$what: no summary: $everything"
}
# Waits until vornel has drawn two more frames (a write each, as the
# kernel counts them), at most 5 s.
writes() { awk '/^syscw/ {print $2}' "/proc/$vornel/io"; }
drawn() {
  local from i
  from=$(writes)
  for ((i = 0; i < 100; i++)); do
    (($(writes) >= from + 2)) && return 0
    sleep 0.05
  done
  fail "vornel drew no frame in 5 s"
}
inXterm 2 "20;40" narrowed
inXterm 40 "8;100 15;100 10;100" shortened
echo "ok: in xterm, narrowed and widened, or shortened, no stale row and no line lost"
