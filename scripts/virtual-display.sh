# Sourced by scripts/run and scripts/screenshot: runs a script again under a virtual X display,
# with the signals that end the outer script passed on to the inner one.
#
# xvfb-run passes no signal on, and dies of one without ending its X server and its command. So
# the inner script tells its pid through a file (inner_script_started, after its traps are set),
# a signal to the outer script goes to it, the inner script ends its own programs, and xvfb-run
# then ends the X server itself.

# Runs "script --inside-xvfb" under xvfb-run and exits with its status; never returns.
run_under_virtual_display() {  # script
  local pid_file
  pid_file=$(mktemp)
  ZELKARO_INNER_PID_FILE=$pid_file xvfb-run -a -s "-screen 0 1024x768x24" "$1" --inside-xvfb &
  _xvfb_run=$!
  _inner_pid_file=$pid_file
  trap 'rm -f "$_inner_pid_file"' EXIT
  trap '_stop_inner; exit 130' INT
  trap '_stop_inner; exit 143' TERM
  trap '_stop_inner; exit 129' HUP
  local status=0
  wait "$_xvfb_run" || status=$?
  exit "$status"
}

_stop_inner() {
  local pid="" server _
  for _ in $(seq 100); do  # the inner script may not have written its pid yet
    pid=$(cat "$_inner_pid_file" 2>/dev/null || true)
    [ -n "$pid" ] && break
    kill -0 "$_xvfb_run" 2>/dev/null || break
    sleep 0.05
  done
  # xvfb-run's children: the X server and the inner script. It does not wait for the server
  # it ends, so this does, for a few seconds.
  local children
  children=$(cat /proc/"$_xvfb_run"/task/*/children 2>/dev/null || true)
  [ -z "$pid" ] || kill -TERM "$pid" 2>/dev/null || true
  wait "$_xvfb_run" 2>/dev/null || true
  for server in $children; do
    for _ in $(seq 100); do
      kill -0 "$server" 2>/dev/null || break
      sleep 0.05
    done
  done
}

# Called by the inner script once its traps are set.
inner_script_started() {
  [ -z "${ZELKARO_INNER_PID_FILE:-}" ] || echo $$ >"$ZELKARO_INNER_PID_FILE"
}
