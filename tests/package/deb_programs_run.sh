#!/usr/bin/env bash
# The programs unpacked from the .deb run from where the package puts them and tell the
# project's version; zelkaro-cli also checks a HEX file.
# Usage: deb_programs_run.sh DIST_DIR VERSION HAS_CLI
source "$(dirname "$0")/lib.sh"
dist=$1 version=$2 has_cli=$3
need_tools dpkg
deb=$(find_deb "$dist" "$version")
root=$(extract_deb "$deb")
bin="$root/usr/bin"

expect_version() {
  local program=$1 got
  got=$("$bin/$program" --version) || fail "$program --version exited with $?"
  [ "$got" = "$program $version" ] || fail "$program --version printed \"$got\", not \"$program $version\""
}

expect_version zelkaro-programmer-sim
if [ "$has_cli" = 1 ]; then
  expect_version zelkaro-cli
  fixture="$(dirname "$0")/data/blink.hex"
  "$bin/zelkaro-cli" check "$fixture" || fail "zelkaro-cli check $fixture exited with $?"
  echo ":10000000" >"$scratch/broken.hex"
  if "$bin/zelkaro-cli" check "$scratch/broken.hex" 2>"$scratch/stderr"; then
    fail "zelkaro-cli check accepted a cut-off record"
  fi
  grep -q "broken.hex" "$scratch/stderr" || fail "zelkaro-cli check did not name the file: $(cat "$scratch/stderr")"
  completion="$root/usr/share/bash-completion/completions/zelkaro-cli"
  registered=$(bash -c 'source "$1" && complete -p zelkaro-cli' _ "$completion") ||
    fail "bash cannot load $completion"
  [ "$registered" = "complete -F _zelkaro_cli zelkaro-cli" ] || fail "$completion registers \"$registered\""
  echo "the unpacked zelkaro-programmer-sim and zelkaro-cli say $version; zelkaro-cli checks a HEX file;" \
    "its bash completion loads"
else
  echo "the unpacked zelkaro-programmer-sim says $version (this build has no zelkaro-cli)"
fi
