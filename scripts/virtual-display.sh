# Sourced by scripts/run and scripts/screenshot: a private virtual X display that the script
# starts and ends itself. (xvfb-run passes no signal on, and a closed terminal's SIGHUP reaches
# the whole group: xvfb-run dies without its clean-up, and Xvfb takes HUP for a reset and stays.)

# Starts Xvfb on a free display that only holders of a fresh cookie may use, and exports DISPLAY
# and XAUTHORITY. The caller ends it with virtual_display_end, from its own traps.
virtual_display_start() {
  command -v Xvfb >/dev/null || { echo "$0: Xvfb is missing: install xvfb" >&2; return 1; }
  _vd_dir=$(mktemp -d "${TMPDIR:-/tmp}/zelkaro-display-XXXXXX")
  XAUTHORITY="$_vd_dir/xauthority"
  # One wildcard entry (any address, any display): the display's number is not known yet.
  (umask 077 && { printf '\377\377\000\000\000\000\000\022MIT-MAGIC-COOKIE-1\000\020'; head -c 16 /dev/urandom; } >"$XAUTHORITY")
  export XAUTHORITY
  # A session of its own: the terminal's SIGHUP must not reset the server under the window
  # before the window has ended its command.
  setsid Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -noreset -screen 0 1024x768x24 \
    3>"$_vd_dir/display" 2>"$_vd_dir/xvfb.log" &
  _vd_pid=$!
  local _
  for _ in $(seq 200); do
    [ -s "$_vd_dir/display" ] && break
    kill -0 "$_vd_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$_vd_dir/display" ]; then
    echo "$0: Xvfb did not start:" >&2
    cat "$_vd_dir/xvfb.log" >&2
    virtual_display_end
    return 1
  fi
  DISPLAY=":$(head -n 1 "$_vd_dir/display")"
  export DISPLAY
}

# Ends the display started here, if any; safe to call more than once.
virtual_display_end() {
  if [ -n "${_vd_pid:-}" ]; then
    kill -TERM "$_vd_pid" 2>/dev/null || true
    wait "$_vd_pid" 2>/dev/null || true
    _vd_pid=""
  fi
  if [ -n "${_vd_dir:-}" ]; then
    rm -rf "$_vd_dir"
    _vd_dir=""
  fi
}
