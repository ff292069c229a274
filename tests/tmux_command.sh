#!/usr/bin/env bash
# Runs a script of vornel commands in a real terminal (tmux, 80 columns,
# TERM=xterm): long, wide and wrapped begin lines, each closed by an end in
# another process. Every message must stay whole on the screen, and every
# marker's "]" must stand on column 80.
set -euo pipefail
cli=$1
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
export LC_ALL=C.UTF-8

work=$(mktemp -d)
socket=$work/tmux.sock  # removed with $work, whatever the server leaves
tmux_() { TERM=xterm tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

wide=$(printf '\xe7\x95\x8c%.0s' {1..33})  # 66 columns
messages=(
  "Fetch data"
  "Downloading foo-1.2.3.tar.gz from mirror.example.org/pub/releases/x"
  "$wide"
  "$(printf 'w%.0s' {1..100}) short last row"
  "$(printf 'l%.0s' {1..135}) long last row"
)
{
  echo "set -u"
  for m in "${messages[@]}"; do
    printf '%q begin %q\n%q end 0\n' "$cli" "$m" "$cli"
  done
  printf '%q begin %q\n%q end 1 %q || true\n' "$cli" "${messages[1]}" "$cli" "Cannot fetch data"
  echo "tmux -S $socket wait-for -S done"
  echo "sleep 30"
} >"$work/script.sh"

tmux_ new-session -d -x 80 -y 40 "bash $work/script.sh"
timeout 20 tmux -S "$socket" wait-for done
screen=$(tmux_ capture-pane -p -t 0)
joined=$(tmux_ capture-pane -p -J -t 0)
printf '%s\n' "$screen"

fail=0
for m in "${messages[@]}" "Cannot fetch data"; do
  grep -qF -- "$m" <<<"$joined" || { echo "not whole on the screen: $m"; fail=1; }
done
markers=0
while IFS= read -r line; do
  [[ $line == *"[ ok ]" || $line == *"[ !! ]" ]] || continue
  markers=$((markers + 1))
  width=$(printf '%s' "$line" | wc -L)
  ((width == 80)) || { echo "marker ends on column $width: '$line'"; fail=1; }
done <<<"$screen"
((markers == ${#messages[@]} + 1)) || { echo "$markers markers instead of $((${#messages[@]} + 1))"; fail=1; }
exit $fail
