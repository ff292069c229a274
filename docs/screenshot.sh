#!/usr/bin/env bash
# Makes docs/demo.png: the demo in a real xterm, 80 columns wide, under Xvfb.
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

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x400x24 -nolisten tcp &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1

# The shell prompt line shows how the demo was started; the sleep keeps the
# window open for the picture.
DISPLAY=$display TERM=xterm xterm -geometry 80x9+0+0 -fa Monospace -fs 13 \
  -bg '#1e1e1e' -fg '#d8d8d8' -xrm 'XTerm*color4: #6b8cff' -title vornel-demo \
  -e bash -c "printf '\$ demo\n'; '$demo'; sleep 20" &
term=$!
sleep 3
id=$(DISPLAY=$display xwininfo -name vornel-demo | awk '/Window id:/ {print $4}')
DISPLAY=$display import -window "$id" docs/demo.png
kill $term 2>/dev/null || true
echo "wrote docs/demo.png"
