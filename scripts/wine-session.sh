# Sourced by scripts/test-windows and scripts/bench-windows: a throwaway wine prefix for one run,
# COM ports that lead to zelkaro-programmer-sim (built for Linux), and a trap that ends the
# simulators and the wine server and removes everything on every way out. Needs no display.

for tool in i686-w64-mingw32-g++-posix wine wineboot wineserver; do
  command -v "$tool" >/dev/null ||
    { echo "$0: $tool is missing: install g++-mingw-w64-i686-posix, googletest, wine and wine32" >&2; exit 1; }
done

wine_run=$(mktemp -d "${TMPDIR:-/tmp}/zelkaro-wine-XXXXXX")
wine_sims=()
wine_xvfb=""
wine_session_end() {
  for pid in "${wine_sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${wine_sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
  if [ -n "$wine_xvfb" ]; then kill "$wine_xvfb" 2>/dev/null || true; wait "$wine_xvfb" 2>/dev/null || true; fi
  rm -rf "$wine_run"
}
trap wine_session_end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Wine keeps its server's socket folder under TMPDIR: inside the run, so it goes with it.
mkdir "$wine_run/tmp" "$wine_run/prefix"
export TMPDIR="$wine_run/tmp" WINEPREFIX="$wine_run/prefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko install prompt
# Wine maps Windows names to the locale's charset: without a UTF-8 locale (a bare root, cron, ssh
# with none set) a name outside ASCII cannot even be made.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
# WINE_SESSION_DISPLAY=1: windows, on a private X server. Wine's desktop takes the display it
# finds when the prefix boots, so the server comes first.
if [ -n "${WINE_SESSION_DISPLAY:-}" ]; then
  command -v Xvfb >/dev/null || { echo "$0: Xvfb is missing: install xvfb" >&2; exit 1; }
  # Private: only clients given this cookie connect (one wildcard entry: any address, any display).
  XAUTHORITY="$wine_run/xauthority"
  (umask 077 && { printf '\377\377\000\000\000\000\000\022MIT-MAGIC-COOKIE-1\000\020'; head -c 16 /dev/urandom; } >"$XAUTHORITY")
  export XAUTHORITY
  Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -noreset -screen 0 1024x768x24 3>"$wine_run/display" 2>"$wine_run/xvfb.log" &
  wine_xvfb=$!
  for _ in $(seq 200); do [ -s "$wine_run/display" ] && break; sleep 0.05; done
  [ -s "$wine_run/display" ] || { echo "$0: Xvfb did not start:" >&2; cat "$wine_run/xvfb.log" >&2; exit 1; }
  DISPLAY=":$(head -n 1 "$wine_run/display")"
  export DISPLAY
fi

wine_started=$SECONDS
# One server for the whole run: its services map the COM ports once, before the links below.
wineserver -p >"$wine_run/wineserver.log" 2>&1
wineboot -i >"$wine_run/wineboot.log" 2>&1 || { cat "$wine_run/wineboot.log" >&2; exit 1; }
echo "$0: wine prefix made in $((SECONDS - wine_started)) s"

# The Windows name of a Linux path, through wine's Z: drive.
wine_path() { printf 'Z:%s' "${1//\//\\}"; }

# wine_sim COMn LINK LOG OPTIONS...: a simulator whose line is LINK, behind COMn of the prefix,
# with its output in LOG.out and LOG.err; it ends with the session at the latest. Leaves its pid
# in wine_sim_pid, or returns 1 with the reason in wine_sim_failure.
wine_sim() {
  local port=${1,,} link=$2 log=$3
  shift 3
  build/zelkaro-programmer-sim --link "$link" "$@" >"$log.out" 2>"$log.err" &
  wine_sim_pid=$!
  wine_sims+=("$wine_sim_pid")
  for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
  if [ ! -e "$link" ]; then
    wine_sim_failure="the simulator for ${port^^} did not start: $(cat "$log.err")"
    return 1
  fi
  ln -sfn "$link" "$WINEPREFIX/dosdevices/$port"
}

# wine_session_sim COMn OPTIONS...: a simulator behind COMn for the whole session, tracing into
# $wine_run/trace-comn.txt.
wine_session_sim() {
  local name=${1,,}
  wine_sim "$1" "$wine_run/$name" "$wine_run/$name" --trace "$wine_run/trace-$name.txt" "${@:2}" ||
    { echo "$0: $wine_sim_failure" >&2; exit 1; }
}
