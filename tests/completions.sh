#!/usr/bin/env bash
# The completions as a user's shell finds them, typed with Tab in a real
# terminal (tmux): values after "=", the command after options, and after
# run's -- the command line of another program.
#
#   completions.sh SHELL home BUILD-DIR   install into ~/.local of a new HOME,
#                                         set up as the README says
#   completions.sh SHELL system           what a package or an install into
#                                         /usr/local put in the shell's own
#                                         search path
#
# SHELL: bash (with bash-completion's loader), bash-plain (without it), zsh
# or fish. Exits 77, saying why, where the shell or tmux is missing.
set -euo pipefail
shell=$1 where=$2
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL ($shell, $where): $*"; exit 1; }
command -v tmux >/dev/null || skip "tmux is not installed"
loader=/usr/share/bash-completion/bash_completion
case $shell in
  bash) [[ -r $loader ]] || skip "bash-completion is not installed" ;;
  bash-plain) ;;
  zsh | fish) command -v "$shell" >/dev/null || skip "$shell is not installed" ;;
  *) fail "no such shell" ;;
esac

work=$(mktemp -d)
socket=$work/tmux.sock
tmux_() { TERM=xterm tmux -S "$socket" -f /dev/null "$@"; }
trap 'tmux_ kill-server 2>/dev/null || true; sleep 0.5; rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
path=/usr/bin:/bin
if [[ $where == home ]]; then
  cmake --install "$3" --prefix "$HOME/.local" >"$work/install.log"
  [[ -x $HOME/.local/bin/vornel ]] || fail "the install put no command in ~/.local/bin"
  path=$HOME/.local/bin:$path
else
  command -v vornel >/dev/null || skip "vornel is not installed"
  path=$(dirname "$(command -v vornel)"):$path
fi

# Each shell started as its user has it: bash-completion from the system's
# bashrc, the README's lines for a prefix the shell does not search.
case $shell in
  bash)
    start="bash --norc -i"
    setup="source $loader"
    ;;
  bash-plain)
    start="bash --norc -i"
    file=$HOME/.local/share/bash-completion/completions/vornel
    [[ $where == home ]] || file=$(dirname "$(dirname "$(command -v vornel)")")/share/bash-completion/completions/vornel
    setup="source $file"
    ;;
  zsh)
    start="zsh -f"
    setup="autoload -Uz compinit; compinit -u -d ~/.zcompdump"
    [[ $where == home ]] && setup="fpath=(~/.local/share/zsh/site-functions \$fpath); $setup"
    ;;
  fish)
    # fish with its own defaults: no --no-config, nothing added.
    start="fish"
    setup="true"
    [[ $(command -v vornel) == /usr/local/* ]] && start="env XDG_DATA_DIRS=/usr/local/share:/usr/share fish"
    ;;
esac
tmux_ new-session -d -x 150 -y 20 "env -i HOME=$HOME PATH=$path HISTFILE=/dev/null TERM=xterm $start"
sleep 1
tmux_ send-keys "$setup" Enter
sleep 1

# Types the start of a line and Tab; the line must then read want.
complete() {
  local typed=$1 want=$2 i
  tmux_ send-keys C-u "$typed" Tab
  for ((i = 0; i < 30; i++)); do
    sleep 0.1
    grep -qF -- "$want" <<<"$(tmux_ capture-pane -p -t 0)" && { tmux_ send-keys C-u; return 0; }
  done
  tmux_ capture-pane -p -t 0
  fail "'$typed' + Tab did not give '$want'"
}

complete "vornel --color=al" "vornel --color=always"
complete "vornel --color=never r" "vornel --color=never run"
complete "vornel run --show=al" "vornel run --show=always"
# (zsh lists an option with its description where it is the only match.)
[[ $shell == zsh ]] || complete "vornel run --keep-l" "vornel run --keep-limit"
[[ $shell == zsh ]] || complete "vornel run --fail-f" "vornel run --fail-fast"
complete "vornel run x -- whoam" "vornel run x -- whoami"
# Another program's own completion, where the shell has one.
[[ $shell == bash-plain ]] || complete "vornel run x -- ls --almost-a" "vornel run x -- ls --almost-all"
echo "ok: $shell ($where) completes values after =, commands after options, and after --"
