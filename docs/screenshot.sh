#!/usr/bin/env bash
# Makes docs/demo.png: the demo in a real xterm, 80 columns wide, under Xvfb;
# docs/steps.png: several steps at once, caught while they run; and
# docs/pty.png: a compiler's coloured error in a failure's block, --pty.
# Needs root (or the packages already installed). Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for cmd in Xvfb:xvfb xterm:xterm import:imagemagick xwininfo:x11-utils; do
  command -v "${cmd%%:*}" >/dev/null || need+=("${cmd#*:}")
done
[[ -d /usr/share/fonts/X11/misc ]] || need+=(xfonts-base)
if ((${#need[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cmake --preset demo >/dev/null
cmake --build --preset demo --target demo >/dev/null
demo=$PWD/build/demo/demo/demo
cmake --build --preset demo --target vornel_cli >/dev/null
vornel=$PWD/build/demo/cli/vornel

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x400x24 -nolisten tcp &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1

# Pictures an xterm of $2 (COLSxROWS) running the shell line $3 after $4
# seconds into $1; the line starts by echoing how it was started, and the
# sleep at its end keeps the window open for the picture.
shoot() {
  local out=$1 size=$2 line=$3 wait=$4 term id
  DISPLAY=$display TERM=xterm xterm -geometry "$size+0+0" -fa Monospace -fs 13 \
    -bg '#1e1e1e' -fg '#d8d8d8' -xrm 'XTerm*color4: #6b8cff' -title vornel-shot \
    -e bash -c "$line; sleep 20" &
  term=$!
  sleep "$wait"
  id=$(DISPLAY=$display xwininfo -name vornel-shot | awk '/Window id:/ {print $4}')
  DISPLAY=$display import -window "$id" "$out"
  kill $term 2>/dev/null || true
  wait $term 2>/dev/null || true
  echo "wrote $out"
}

shoot docs/demo.png 80x9 "printf '\$ demo\n'; '$demo'" 3

# Several steps: two ended above the area, four running in it.
steps=$(mktemp -d)
cat >"$steps/ci.steps" <<'STEPS'
Lint: echo 'checking 42 files'; sleep 0.6
Unit tests: sleep 1.2; echo 'tests/parse_test.c:41: expected 3, got 4'; exit 1
Docs: echo 'writing docs/api.html'; sleep 6
Pack: sleep 1.4; echo 'adding bin/vornel'; sleep 6
Install check: sleep 1.6; echo 'cmake --install build/release'; sleep 6
Benchmarks: sleep 6
STEPS
shoot docs/steps.png 72x10 \
  "cd '$steps'; printf '\$ vornel run -j 4 --steps ci.steps\n'; '$vornel' run -j 4 --steps ci.steps" 3.4
rm -rf "$steps"

# A compiler's error in its own colours, through --pty: gcc colours only a
# terminal.
src=$(mktemp -d)
printf 'int main(void) {\n  return missing;\n}\n' >"$src/main.c"
shoot docs/pty.png 92x13 \
  "cd '$src'; printf '\$ vornel run --pty -j 2 --step Build \"gcc -c main.c\" --step Lint true\n'; '$vornel' run --pty -j 2 --step Build 'gcc -c main.c' --step Lint true" 2
rm -rf "$src"
