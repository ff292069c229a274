#!/usr/bin/env bash
# The static command as a CI image gets it: one file with no interpreter
# and nothing it needs, run in an empty root. There it runs, a step it
# cannot start says what is missing, and text takes the columns it takes
# in the dynamic build.
#   static.sh STATIC DYNAMIC
set -euo pipefail
static=$1
dynamic=$2
export LC_ALL=C.UTF-8
export PATH=$PATH:/usr/sbin:/sbin  # chroot, where a user's PATH may not look

if [[ $(id -u) != 0 ]]; then
  # chroot in a user namespace of its own, where one may be made.
  unshare -rm true 2>/dev/null || { echo "neither root nor a user namespace: skipped"; exit 77; }
  exec unshare -rm bash "$0" "$@"
fi
command -v readelf >/dev/null || { echo "readelf is not installed: skipped"; exit 77; }
command -v script >/dev/null || { echo "script is not installed: skipped"; exit 77; }

fail() { echo "$*"; exit 1; }

headers=$(readelf -lW "$static")
grep -q 'INTERP' <<<"$headers" && fail "the static command has an ELF interpreter"
[[ -z $(readelf -dW "$static" | grep NEEDED || true) ]] || fail "the static command needs libraries"
sections=$(readelf -SW "$static")
[[ $sections != *.symtab* && $sections != *.comment* ]] || fail "the static command is not stripped"

root=$(mktemp -d)
trap 'umount "$root/dev/null" 2>/dev/null || true; rm -rf "$root"' EXIT
cp "$static" "$root/vornel"
in_root() { env -i "$(command -v chroot)" "$root" /vornel "$@"; }

[[ $(in_root info hello) == " * hello" ]] || fail "info in an empty root: $(in_root info hello)"
got=$(in_root run --show=always Version -- /vornel --version)
want=$(printf ' * Version ...\n%s\n [ ok ] Version' "$("$dynamic" --version)")
[[ $got == "$want" ]] || fail "a step in an empty root wrote: $got"

# Several steps read /dev/null; each is run by /bin/sh. Neither is there:
# the first missing is named, as vornel's own lack.
status=0
got=$(in_root run --step A true --step B true 2>/dev/null) || status=$?
[[ $status == 126 ]] || fail "without /dev/null the status is $status"
grep -qxF ' [ !! ] A: vornel cannot start it: /dev/null: No such file or directory' <<<"$got" ||
  fail "without /dev/null: $got"
mkdir "$root/dev"
if mknod -m 666 "$root/dev/null" c 1 3 2>/dev/null ||
  { touch "$root/dev/null" && mount --bind /dev/null "$root/dev/null" 2>/dev/null; }; then
  status=0
  got=$(in_root run --step A true --step B true 2>/dev/null) || status=$?
  [[ $status == 127 ]] || fail "without /bin/sh the status is $status"
  grep -qxF ' [ !! ] A: cannot run /bin/sh: No such file or directory' <<<"$got" ||
    fail "without /bin/sh: $got"
else
  echo "no /dev/null can be made in the root: the case without /bin/sh is not run"
fi

# Text two columns a character wide, long enough that the marker fits
# beside it only when each is taken for one: the bytes on a terminal 40
# columns wide are the dynamic build's.
text=$(printf '漢字%.0s' {1..6})$(printf '😀%.0s' {1..4})
onTerminal() {
  script -qec "stty cols 40 rows 10; env -i TERM=xterm $1 begin $text; env -i TERM=xterm $1 end 0" \
    /dev/null </dev/null
}
inRoot=$(onTerminal "$(command -v chroot) $root /vornel")
dyn=$(onTerminal "$dynamic")
[[ $inRoot == "$dyn" ]] || fail "widths differ from the dynamic build's: $(od -c <<<"$inRoot" | head)"
[[ $inRoot == *$'\n'* ]] || fail "nothing was written on the terminal"
echo "the static command ran in an empty root as the dynamic one does"
