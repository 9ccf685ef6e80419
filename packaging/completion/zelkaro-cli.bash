# bash completion for zelkaro-cli: commands, their options (the global ones before the command too), the ports it lists, and the files
# flash and check take (.hex, .ihx, .bin in any case, and folders on the way to them).

# The names --port takes, as "zelkaro-cli ports --json" lists them: each port and, where there
# is one, what finds it again (by-id name, usb:SERIAL).
_zelkaro_cli_ports() {
  "$1" ports --json 2>/dev/null |
    sed -n -e 's/^{"port":"\([^"\\]*\)".*/\1/p' -e 's/.*"identity":"\([^"\\]*\)".*/\1/p' | sort -u
}

_zelkaro_cli_files() {
  local name
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name/")
      continue
    fi
    case ${name,,} in
      *.hex | *.ihx | *.bin) COMPREPLY+=("$name") ;;
    esac
  done < <(compgen -f -- "$1")
  compopt -o filenames -o nospace 2>/dev/null
}

_zelkaro_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} program=${COMP_WORDS[0]}
  local command= i
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      flash | erase | check | ports | station | help) command=${COMP_WORDS[i]} && break ;;
    esac
  done
  local value= prefix=
  case $prev in
    -p | --port | -f | --format | --wait-for-port | --retries | --log | --trigger | --match) value=$prev ;;
  esac
  case $cur in
    --port=* | --format=* | --wait-for-port=* | --retries=* | --log=* | --trigger=* | --match=*) value=${cur%%=*} prefix=${cur%%=*}= cur=${cur#*=} ;;
  esac
  case $value in
    -p | --port)
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "$(_zelkaro_cli_ports "$program")" -- "$cur")
      return ;;
    -f | --format)
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "hex bin" -- "$cur")
      return ;;
    --wait-for-port | --retries | --match) return ;;  # a number, a pattern
    --trigger)
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -W "enter space" -- "$cur")
      return ;;
    --log)
      mapfile -t COMPREPLY < <(compgen -P "$prefix" -f -- "$cur")
      compopt -o filenames 2>/dev/null
      return ;;
  esac

  # Before the command: the commands and the global options.
  if [[ -z $command ]]; then
    mapfile -t COMPREPLY < <(compgen -W "flash erase check ports station help --help -h --version -V
      --port -p --format -f --json -j --quiet -q --verbose -v --wait-for-port" -- "$cur")
    return
  fi

  local options
  case $command in
    flash) options="--port -p --format -f --wait-for-port --retries --log --json -j --quiet -q --verbose -v --help -h" ;;
    erase) options="--port -p --wait-for-port --json -j --quiet -q --verbose -v --help -h" ;;
    check) options="--format -f --dump --json -j --quiet -q --help -h" ;;
    ports) options="--probe --json -j --help -h" ;;
    station) options="--port -p --format -f --wait-for-port --retries --log --trigger --on-plug --match --json -j --quiet
      -q --verbose -v --help -h" ;;
    help)
      mapfile -t COMPREPLY < <(compgen -W "flash erase check ports station" -- "$cur")
      return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [[ $command == flash || $command == check || $command == station ]]; then
    _zelkaro_cli_files "$cur"
  fi
}

complete -F _zelkaro_cli zelkaro-cli
