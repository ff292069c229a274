# bash completion for vornel; works with or without bash-completion's helpers.
#
# bash breaks words at "=", so the words are read again from the line as the
# command sees them; a reply completes the text after the last "=".
# Files and directories for $1, a directory with its "/" and no space after
# it, a name with spaces one reply, quoted as the shell wants it.
_vornel_files() {
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$1"))
  compopt -o filenames 2>/dev/null
}

_vornel() {
  local line=${COMP_LINE:0:COMP_POINT}
  local -a words
  read -ra words <<<"$line"
  [[ $line == *[[:space:]] ]] && words+=("")
  local n=${#words[@]} cur=${words[n - 1]} i cmd="" at=0
  for ((i = 1; i < n - 1; i++)); do
    case ${words[i]} in
      --) cmd=${words[i + 1]}; at=$((i + 1)); break ;;
      -*) ;;
      *) cmd=${words[i]}; at=$i; break ;;
    esac
  done
  local values=""
  if [[ -z $cmd ]]; then
    case $cur in
      --color=*) values="always yes force never no none auto tty if-tty" ;;
      -*)
        COMPREPLY=($(compgen -W "--color --color= --no-color --raw --help --version --" -- "$cur"))
        [[ ${COMPREPLY[*]} == *= ]] && compopt -o nospace 2>/dev/null
        return ;;
      *)
        COMPREPLY=($(compgen -W "run info warn error begin end help" -- "$cur"))
        return ;;
    esac
  elif [[ $cmd == run ]]; then
    local j
    for ((j = at + 1; j < n - 1; j++)); do
      [[ ${words[j]} == -- ]] || continue
      # After --, a command line of its own, as sudo and time complete it.
      if declare -F _command_offset >/dev/null; then
        local k
        for ((k = 0; k < COMP_CWORD; k++)); do
          [[ ${COMP_WORDS[k]} == -- ]] && break
        done
        _command_offset $((k + 1))
      elif ((j + 2 == n)); then
        COMPREPLY=($(compgen -c -- "$cur"))
      else
        COMPREPLY=($(compgen -f -- "$cur"))
      fi
      return
    done
    # What --steps and -j take, as a word of its own.
    case ${words[n - 2]} in
      --steps) _vornel_files "$cur"; return ;;
      -j | --jobs) COMPREPLY=($(compgen -W "1 2 4 8 16" -- "$cur")); return ;;
    esac
    case $cur in
      --steps=* | --junit=* | --durations=*) _vornel_files "${cur#*=}"; return ;;
      --shard=*) values="auto 1/2 2/2" ;;
      --retries=*) values="1 2 3" ;;
      --jobs=*) values="1 2 4 8 16" ;;
      --show=*) values="fail always never" ;;
      --heartbeat=* | --timeout=* | --kill-after=*) values="0 30s 1m 5m 1h" ;;
      --tail=*) values="20 100 1000" ;;
      --keep-limit=*) values="64M 256M 1G" ;;
      -*)
        COMPREPLY=($(compgen -W "--show= --heartbeat= --timeout= --kill-after= --retries= --junit= --tail= --keep-limit= --jobs= -j \
          --keep-going --keep-order --jobserver --pty --fail-fast --step --steps= --shard= --durations= --help --" \
          -- "$cur"))
        [[ ${COMPREPLY[*]} == *= ]] && compopt -o nospace 2>/dev/null
        return ;;
    esac
  elif [[ $cmd == end ]]; then
    ((n == at + 2)) && COMPREPLY=($(compgen -W "--warn 0 1" -- "$cur"))
    return
  elif [[ $cmd == help ]]; then
    ((n == at + 2)) && COMPREPLY=($(compgen -W "run info warn error begin end" -- "$cur"))
    return
  fi
  [[ -n $values ]] && COMPREPLY=($(compgen -W "$values" -- "${cur#*=}"))
}
complete -o default -F _vornel vornel
