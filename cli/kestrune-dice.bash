# bash completion for kestrune-dice: its commands, their options and the
# values those options take. Expressions are left to the user, and so is
# everything after "--", which ends the options.

_kestrune_dice() {
  local cur prev option command word i lead=
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}

  command=
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --) return ;;
      roll | stats) [[ -z $command ]] && command=$word ;;
    esac
  done

  # bash splits --format=tsv at the "=": the option is then the word before
  # it, or the one before that once a value is being typed.
  option=$prev
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    # Kept whole where "=" breaks no words: the value keeps its option.
    option=${cur%%=*}
    lead=$option=
    cur=${cur#*=}
  else
    [[ $cur == -* ]] && option=
  fi

  case $option in
    --format)
      mapfile -t COMPREPLY < <(compgen -P "$lead" -W 'text tsv json' -- "$cur")
      return ;;
    --columns)
      # One name after another, separated by commas.
      local done=
      [[ $cur == *,* ]] && done=${cur%,*},
      mapfile -t COMPREPLY < <(compgen -P "$lead$done" -W \
        'value cases percent atLeast atLeastPercent atMost atMostPercent' -- "${cur##*,}")
      compopt -o nospace 2>/dev/null
      return ;;
    -n | --rolls | --seed | --chance)
      return ;;
  esac

  local words
  case $command in
    roll) words='-n --rolls --seed --format --lines --help' ;;
    stats) words='--at-least --at-most --chance --fit --format --columns --lines --help' ;;
    *) words='roll stats --help --version' ;;
  esac
  if [[ -z $command || $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  fi
}

complete -F _kestrune_dice kestrune-dice
