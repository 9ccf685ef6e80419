#!/usr/bin/env bash
# The bash completion file against the built zelkaro-cli: it registers itself, and a table of
# command lines gives the words a user is offered. The zsh file is loaded by zsh where zsh is
# installed (exit 77, skipped, where it is not).
# Usage: completion_test.sh bash|zsh COMPLETION_FILE ZELKARO_CLI
set -u
shell=$1 file=$(realpath "$2") cli=$(realpath "$3")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

if [ "$shell" = zsh ]; then
  command -v zsh >/dev/null || { echo "zsh is not installed (scripts/install-deps package): skipped"; exit 77; }
  zsh -n "$file" || { echo "FAIL: zsh -n $file"; exit 1; }
  # Loaded as compinit loads it: the function is defined and names its program.
  got=$(zsh -f -c "autoload -Uz compinit && compinit -u -d $scratch/zcompdump && fpath=(${file%/*} \$fpath) &&
                   autoload -Uz _zelkaro-cli && functions _zelkaro-cli >/dev/null && echo loaded" 2>&1)
  [ "$got" = loaded ] || { echo "FAIL: zsh does not load $file: $got"; exit 1; }
  echo "zsh: $file parses and loads"
  exit 0
fi

registered=$(bash -c "source '$file' && complete -p zelkaro-cli")
[ "$registered" = "complete -F _zelkaro_cli zelkaro-cli" ] || { echo "FAIL: complete -p says: $registered"; failed=1; }

mkdir "$scratch/files" "$scratch/files/sub"
touch "$scratch/files/"{blink.hex,BOOT.IHX,image.bin,notes.txt,blink.hex.orig}

# offered WORDS...: what completing the last word gives, sorted, one line.
offered() {
  (cd "$scratch/files" && ZELKARO_COM1=/dev/null ZELKARO_COM2=/dev/null bash -c '
    source "$0"
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    _zelkaro_cli
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ $//"' "$file" "$cli" "$@")
}

# expected | the words after the program's name (the last one being completed)
while IFS='|' read -r want words; do
  read -ra argv <<<"$words"
  [[ -z $words || $words == *' ' ]] && argv+=("")  # a trailing space: a new, empty word
  got=$(offered "${argv[@]}")
  if [[ $want == '~'* ]]; then
    for word in ${want#\~}; do
      [[ " $got " == *" $word "* ]] || { echo "FAIL: '$words' offers '$got', without $word"; failed=1; }
    done
  elif [ "$got" != "$want" ]; then
    echo "FAIL: '$words' offers '$got', not '$want'"
    failed=1
  fi
done <<'CASES'
check|ch
erase|e
~check erase flash help ports station --version|
-V|-V
--format --help --json --log --port --quiet --retries --verbose --wait-for-port|flash blink.hex --
--trigger|station x --tr
enter|station x --trigger e
--trigger=space|station x --trigger=s
--verbose|--verb
--verbose|erase --verb
--log=notes.txt|flash x --log=no
--wait-for-port|erase --wa
|erase --wait-for-port 
flash|-p COM1 fl
~COM1 COM2|-p 
--port|--p
--dump|check blink.hex --d
-p|erase -p
hex|flash x -f h
bin hex|check x --format 
--format=bin|check x --format=b
~COM1 COM2|erase --port 
~--port=COM1 --port=COM2|flash x --port=
BOOT.IHX blink.hex image.bin sub/|flash 
blink.hex|check bl
--probe|ports --pr
--retries|station x --r
--on-plug|station x --on
|station x --on-plug --match 
check|help ch
|erase 
CASES

[ "$failed" -eq 0 ] && echo "bash: $file registers itself and offers what each line wants"
exit "$failed"
