# bash completion for vornel; works with or without bash-completion's helpers.
_vornel() {
  local cur prev i cmd=""
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --) ;;
      -*) ;;
      *) cmd=${COMP_WORDS[i]}; break ;;
    esac
  done
  if [[ -z $cmd ]]; then
    case $cur in
      --color=*)
        COMPREPLY=($(compgen -W "always yes force never no none auto tty if-tty" -- "${cur#--color=}"))
        return ;;
      -*)
        COMPREPLY=($(compgen -W "--color --color= --no-color --raw --help --version --" -- "$cur"))
        return ;;
    esac
    COMPREPLY=($(compgen -W "run info warn error begin end" -- "$cur"))
    return
  fi
  case $cmd in
    run)
      local j
      for ((j = i + 1; j < COMP_CWORD; j++)); do
        if [[ ${COMP_WORDS[j]} == -- ]]; then
          # The command to run, then its own arguments.
          if ((j + 1 == COMP_CWORD)); then
            COMPREPLY=($(compgen -c -- "$cur"))
          else
            COMPREPLY=($(compgen -f -- "$cur"))
          fi
          return
        fi
      done
      case $cur in
        --show=*) COMPREPLY=($(compgen -W "fail always never" -- "${cur#--show=}")) ;;
        -*) COMPREPLY=($(compgen -W "--show= --heartbeat= --timeout= --tail= --keep-limit= --" -- "$cur")) ;;
      esac
      [[ $prev == --show ]] && COMPREPLY=($(compgen -W "fail always never" -- "$cur"))
      ;;
    end)
      ((COMP_CWORD == i + 1)) && COMPREPLY=($(compgen -W "--warn 0 1" -- "$cur"))
      ;;
  esac
}
complete -o default -F _vornel vornel
