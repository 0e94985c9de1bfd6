# bash completion for kestrune-dice: its commands, their options and the
# values those options take. Expressions are left to the user.

_kestrune_dice() {
  local cur prev command word
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD - 1]}

  command=
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in
      roll | stats) command=$word; break ;;
    esac
  done

  case $prev in
    --format)
      mapfile -t COMPREPLY < <(compgen -W 'text tsv json' -- "$cur")
      return ;;
    -n | --rolls | --seed | --chance)
      return ;;
  esac

  local words
  case $command in
    roll) words='-n --rolls --seed --format --lines --help' ;;
    stats) words='--at-least --at-most --chance --fit --format --lines --help' ;;
    *) words='roll stats --help --version' ;;
  esac
  if [[ -z $command || $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  fi
}

complete -F _kestrune_dice kestrune-dice
