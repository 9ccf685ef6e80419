# Shared by the package tests: their exit codes for ctest, a scratch folder, the packages.
# Each test is run as: TEST DIST_DIR VERSION [more]
set -euo pipefail

SkipCode=77

skip() {
  echo "SKIP: $*"
  exit "$SkipCode"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# What the tools make in the temporary folder (wine's server folder, lintian's scratch file, Qt's
# runtime folder) goes with the scratch folder.
mkdir -m 700 "$scratch/tmp" "$scratch/runtime"
export TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/runtime"

# The .deb of this version in DIST_DIR; scripts/package makes it.
find_deb() {
  local dist=$1 version=$2 debs
  debs=("$dist"/zelkaro_"$version"_*.deb)
  [ -f "${debs[0]}" ] || fail "no zelkaro_${version}_*.deb in $dist: run scripts/package first"
  [ ${#debs[@]} -eq 1 ] || fail "more than one zelkaro_${version}_*.deb in $dist: ${debs[*]}"
  echo "${debs[0]}"
}

# Unpacks the .deb into a fresh root and prints that root.
extract_deb() {
  local root="$scratch/root"
  dpkg -x "$1" "$root"
  echo "$root"
}

# An X server of the test's own, into DISPLAY: only clients given its cookie connect. It ends
# with the test, after wine. Start it before make_wine_prefix: wine's desktop takes the display
# it finds when the prefix boots.
display_pid=""
start_private_display() {
  need_tools Xvfb
  export XAUTHORITY="$scratch/xauthority"
  (umask 077 && { printf '\377\377\000\000\000\000\000\022MIT-MAGIC-COOKIE-1\000\020'; head -c 16 /dev/urandom; } >"$XAUTHORITY")
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -noreset -screen 0 1024x768x24 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  display_pid=$!
  trap 'end_display; rm -rf "$scratch"' EXIT
  for _ in $(seq 200); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  [ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$scratch/display")"
}

end_display() {
  [ -n "$display_pid" ] || return 0
  kill "$display_pid" 2>/dev/null || true
  wait "$display_pid" 2>/dev/null || true
}

# A wine prefix of our own in the scratch folder, booted, ended and removed with the test; no
# Mono or Gecko prompts. Windows go to the DISPLAY set before, if any.
make_wine_prefix() {
  export WINEPREFIX="$scratch/wine" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
  trap 'end_wine; end_display; rm -rf "$scratch"' EXIT
  timeout 120 wineboot -i >"$scratch/wineboot.log" 2>&1 || fail "wineboot failed: $(cat "$scratch/wineboot.log")"
}

# Ends the prefix's wine server and waits until it has gone, so that it makes nothing more.
end_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# reg_value KEY NAME: the value's data under wine, or nothing when there is none.
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name && $2 ~ /^REG_/ { sub(/^ *[^ ]+ +REG_[A-Z_]+ +/, ""); print; exit }'
}
reg_key_exists() { wine reg query "$1" >/dev/null 2>&1; }

# windows_exit_code PROGRAM [ARGUMENT...]: runs a Windows program under wine and prints its exit
# code whole; wine's own exit status keeps only its low 8 bits (1638 comes out as 102). Through
# a batch file: cmd sets ERRORLEVEL from "start /wait", and reads it on the next line.
windows_exit_code() {
  local batch="$scratch/exit_code.cmd" args="" arg
  for arg in "${@:2}"; do args+=" \"$arg\""; done
  printf '@start "" /wait "%s"%s\r\n@echo exit code %%ERRORLEVEL%%\r\n' "$1" "$args" >"$batch"
  # cmd ends with the same code, cut to 8 bits: only the line counts.
  { wine cmd /c "$(winepath -w "$batch")" </dev/null 2>/dev/null || true; } | tr -d '\r' | sed -n 's/^exit code //p'
}
