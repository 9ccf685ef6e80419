# Sourced by scripts/test-windows inside its wine session: the built zelkaro-cli.exe as a command
# prompt, a Makefile or a production line runs it, against zelkaro-programmer-sim (the Linux
# build) behind COM ports of the throwaway prefix. Needs no display.
# Sets cli_failed to the number of failed cases.

# A failed check marks its case and the cases go on: no errexit here.
cli_errexit=$-
set +e
for tool in srec_cat jq sha256sum; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing: install srecord, jq and coreutils" >&2; exit 1; }
done
cli_root="$wine_run/cli"
mkdir -p "$cli_root"
cli_exe=$PWD/build-windows/zelkaro-cli.exe
cli_passed=0
cli_failed=0
source tests/win32/wine_case.sh
cli_sim() { wine_case_sim "$cli_dir" "$@"; }

# cli ARGS...: zelkaro-cli.exe run from the case's folder, so a bare file name is one there.
# Leaves cli_rc, and the streams without the console's CRs in $cli_dir/out and $cli_dir/err.
cli() {
  (cd "$cli_dir" && wine "$cli_exe" "$@" >out.crlf 2>err.crlf)
  cli_rc=$?
  tr -d '\r' <"$cli_dir/out.crlf" >"$cli_dir/out"
  tr -d '\r' <"$cli_dir/err.crlf" >"$cli_dir/err"
}
cli_out() { cat "$cli_dir/out"; }
cli_err() { cat "$cli_dir/err"; }

cli_expect_rc() { [ "$cli_rc" -eq "$1" ] || wine_case_fail "exit code $cli_rc, not $1; stderr: $(cli_err)"; }
# cli_expect_stream out|err TEXT: the whole of that stream is TEXT and a newline, or nothing for "".
cli_expect_stream() {
  local got
  got=$(cat "$cli_dir/$1")
  [ "$got" = "$2" ] || wine_case_fail "std$1 is \"$got\", not \"$2\""
  [ -z "$2" ] || [ "$(tail -c 1 "$cli_dir/$1" | od -An -c | tr -d ' ')" = '\n' ] || wine_case_fail "std$1 does not end its line"
}

cli_trace() { wine_trace_words "$cli_dir/${1,,}.trace"; }
# The last bytes reach the programmer a little after the program has ended: wait for them.
cli_expect_trace() {
  local port=$1 want=$2
  for _ in $(seq 50); do [ "$(cli_trace "$port")" = "$want" ] && return 0; sleep 0.1; done
  wine_case_fail "$port received \"$(cli_trace "$port" | cut -c 1-120)…\", not \"$(printf '%s' "$want" | cut -c 1-120)…\""
  return 1
}
# The first bytes of the chip, written by the simulator once the run has ended.
cli_chip() { od -An -v -tx1 -N "$2" "$cli_dir/${1,,}.dump" 2>/dev/null | tr -s ' \n' ' '; }
cli_expect_chip_holds() {
  local port=$1 file=$2 want bytes
  bytes=$(stat -c %s "$file")
  want=$(od -An -v -tx1 "$file" | tr -s ' \n' ' ')
  for _ in $(seq 50); do [ "$(cli_chip "$port" "$bytes")" = "$want" ] && return 0; sleep 0.1; done
  wine_case_fail "the chip behind $port does not hold $(basename "$file")"
}

cli_bytes() { head -c "$2" /dev/urandom >"$cli_dir/$1"; }
# srec_cat's Intel HEX of a binary in the case's folder, with a Windows editor's CRLF line ends.
cli_hex_of() {
  srec_cat "$cli_dir/$1" -Binary -o "$cli_dir/$2" -Intel -Output_Block_Size 16 \
    -Line_Termination Carriage_Return_Line_Feed || wine_case_fail "srec_cat could not make $2"
}

# --- the cases ---------------------------------------------------------------------------------

# One port, one flash: the result line on the stream it belongs to, nothing on the other, the
# exit code, every byte on the wire in order, and the chip holding the image.
# name | the simulator's port | its faults | file | more arguments | exit | stream | line
cli_flash_rows='
bin_all_echoed|COM2||image.bin||0|out|COM2: Flash bin: 40 bytes sent, all echoed back
hex_all_echoed|COM2||image.hex||0|out|COM2: Flash hex: 40 bytes sent, all echoed back
wrong_echoes_listed_as_ranges|COM2|--wrong-echo 3,7,20,21,22|image.bin||1|err|COM2: Flash bin: 40 bytes sent, 5 not echoed back, the last at address 22; not echoed back: 3, 7, 20-22
silent_programmer|COM2|--silent|image.bin||1|err|COM2: Flash bin: 40 bytes sent, 40 not echoed back, the last at address 39; not echoed back: 0-39
another_com_port_in_lower_case|COM3||image.bin|--port com3|0|out|COM3: Flash bin: 40 bytes sent, all echoed back
device_namespace_name_from_com10_on|COM10||image.bin|--port \\.\COM10|0|out|\\.\COM10: Flash bin: 40 bytes sent, all echoed back
'

cli_flash() {
  local port faults file args rc stream line
  IFS='|' read -r _ port faults file args rc stream line <<<"$1"
  # shellcheck disable=SC2086  # the faults and arguments are words
  cli_sim "$port" $faults || return
  cli_bytes image.bin 40
  [ "$file" = image.hex ] && cli_hex_of image.bin image.hex
  # shellcheck disable=SC2086
  cli flash "$file" $args
  cli_expect_rc "$rc"
  cli_expect_stream "$stream" "$line"
  if [ "$stream" = out ]; then cli_expect_stream err ""; else cli_expect_stream out ""; fi
  cli_expect_trace "$port" "$(wine_protocol_of "$cli_dir/image.bin")" && cli_expect_chip_holds "$port" "$cli_dir/image.bin"
}

cli_erase_sends_the_erase_byte_only() {
  cli_sim COM2 || return
  cli erase
  cli_expect_rc 0
  cli_expect_stream out "COM2: Erase: sent"
  cli_expect_stream err ""
  cli_expect_trace COM2 ff
}

# Short options, grouped, a value joined; the JSON object carries its schema, device and start.
cli_short_options_and_the_json_contract() {
  cli_sim COM3 || return  # not the default COM2: the port at the end of the group is taken
  cli erase -qjpCOM3
  cli_expect_rc 0
  cli_expect_stream err ""
  jq -e '.schema == 1 and .port == "COM3" and .device == "\\\\.\\COM3" and .command == "erase"
    and .file == null and .sha256 == null and .outcome == "ok" and .exit_code == 0 and .error == null
    and (.started | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z$"))' \
    "$cli_dir/out" >/dev/null || cli_fail "the JSON is $(cli_out)"
  cli_expect_trace COM3 ff
  cli flash nothing.bin -f bin --format bin -j
  cli_expect_rc 2
  jq -e '.outcome == "usage-error" and .command == "flash" and .error == "--format is given twice; give it once"' \
    "$cli_dir/out" >/dev/null || cli_fail "the JSON is $(cli_out)"
}

# Input that ends the command before anything is sent: exit 2, the reason on stderr, nothing on
# stdout and nothing on the wire. Mistakes on the command line and refused files alike.
# name | arguments | the file the row makes (a cli_make_ function) | what stderr says (a pattern)
cli_refusal_rows='
unknown_option|flash image.bin --force||zelkaro-cli: error: flash: unknown option "--force"*
not_a_port|erase --port usb0||zelkaro-cli: error: --port: "usb0" is not a port; give COM1 to COM255, \\\\.\\COMn or usb:SERIAL*
format_not_told_by_the_name|flash a.s19|s19|zelkaro-cli: error: a.s19: cannot tell the format from the name*
missing_file|flash missing.bin||zelkaro-cli: error: cannot open "missing.bin": ?*
empty_file|flash empty.bin|empty|zelkaro-cli: error: empty.bin contains no data
bad_record|flash sum.hex|bad_checksum|zelkaro-cli: error: sum.hex, line 1: checksum mismatch (record says 0xCA, computed 0xCB)
oversized_binary|flash big.bin|oversized|zelkaro-cli: error: big.bin: 6000 bytes do not fit the 5001-byte image*
'
cli_make_s19() { printf 'S00600004844521B\r\n' >"$cli_dir/a.s19"; }
cli_make_empty() { : >"$cli_dir/empty.bin"; }
cli_make_bad_checksum() { printf ':03000000020030CA\r\n:00000001FF\r\n' >"$cli_dir/sum.hex"; }
cli_make_oversized() { cli_bytes big.bin 6000; }

cli_refusal() {
  local args make says
  IFS='|' read -r _ args make says <<<"$1"
  cli_sim COM2 || return
  cli_bytes image.bin 40
  [ -z "$make" ] || "cli_make_$make"
  # shellcheck disable=SC2086  # the arguments are words
  cli $args
  cli_expect_rc 2
  # shellcheck disable=SC2053  # a pattern
  [[ "$(cli_err)" == $says ]] || wine_case_fail "stderr is \"$(cli_err)\", not like \"$says\""
  cli_expect_stream out ""
  sleep 0.2
  [ -z "$(cli_trace COM2)" ] || wine_case_fail "a refused command sent $(cli_trace COM2)"
}

cli_a_missing_port_is_exit_3_with_the_reason() {
  wine_port_absent COM9
  cli_bytes image.bin 40
  cli flash image.bin --port COM9 --json
  cli_expect_rc 3
  cli_expect_stream err 'zelkaro-cli: error: COM9 (\\.\COM9) did not open: no such device; nothing sent'
  jq -e '.schema == 1 and .port == "COM9" and .device == "\\\\.\\COM9" and .outcome == "port-not-opened" and .exit_code == 3 and .port_opened == false
    and .port_failure == "no such device" and .sent == 0' "$cli_dir/out" >/dev/null ||
    wine_case_fail "the JSON is $(cli_out)"
}

# A USB serial not plugged in is that port's failure; the other port is erased.
cli_a_usb_serial_not_plugged_in_is_exit_3_and_the_others_go_on() {
  cli_sim COM2 || return
  cli erase --port usb:ZELKARO-NONE --port COM2
  cli_expect_rc 3
  cli_expect_stream err 'zelkaro-cli: error: usb:ZELKARO-NONE did not open: no serial port with that USB serial is plugged in (zelkaro-cli ports lists them); nothing sent'
  cli_expect_trace COM2 ff
}

# ports: the system's COM ports, COM1 and COM2 always; --json one object a line, as a JSON parser
# reads it; --probe opens COM2, where a simulator answers. None of it sends a byte.
cli_ports_lists_the_systems_ports() {
  cli_sim COM2 || return
  cli ports --json
  cli_expect_rc 0
  jq -e -s 'map(.port) as $ports | ($ports | index("COM1")) != null and ($ports | index("COM2")) != null
    and all(.[]; has("identity") and has("friendly_name") and has("serial") and has("may_open"))' \
    "$cli_dir/out" >/dev/null || wine_case_fail "the JSON is $(cli_out)"
  cli ports --probe
  cli_expect_rc 0
  grep -qx 'COM2: opens' "$cli_dir/out" || wine_case_fail "stdout is \"$(cli_out)\""
  cli_expect_trace COM2 ""
}

# Two programmers at once, one process each: one JSON object per port in the order given, read
# by a JSON parser; the file as the user named it, a Windows path.
cli_json_for_two_ports_at_once() {
  cli_sim COM2 --wrong-echo 3,7 || return
  cli_sim COM3 --silent || return
  cli_bytes image.bin 40
  local file
  file=$(wine_path "$cli_dir/image.bin")
  cli flash "$file" --port COM2 --port COM3 --json
  cli_expect_rc 1
  cli_expect_stream err "COM2: Flash bin: 40 bytes sent, 2 not echoed back, the last at address 7; not echoed back: 3, 7
COM3: Flash bin: 40 bytes sent, 40 not echoed back, the last at address 39; not echoed back: 0-39"
  jq -e -s --arg file "$file" 'length == 2
    and (map(.port) == ["COM2", "COM3"])
    and all(.[]; .command == "flash-bin" and .file == $file and .outcome == "not-echoed" and .exit_code == 1
      and .bytes == 40 and .sent == 40 and .port_opened == true and (.seconds | type == "number" and . > 0.2))
    and .[0].failed == [3, 7] and .[1].failed == [range(40)]
    and .[0].message == "COM2: Flash bin: 40 bytes sent, 2 not echoed back, the last at address 7; not echoed back: 3, 7"' \
    "$cli_dir/out" >/dev/null || wine_case_fail "the JSON is $(cli_out)"
  cli_expect_trace COM2 "$(wine_protocol_of "$cli_dir/image.bin")"
  cli_expect_trace COM3 "$(wine_protocol_of "$cli_dir/image.bin")"
}

cli_check_gives_the_digest_of_the_image_bytes() {
  cli_sim COM2 || return
  cli_bytes image.bin 300
  cli_hex_of image.bin image.hex
  local digest
  digest=$(sha256sum <"$cli_dir/image.bin" | cut -d ' ' -f 1)
  cli check image.hex
  cli_expect_rc 0
  cli_expect_stream out "image.hex: image size 300 bytes (highest address + 1), 300 data bytes, sha256 $digest"
  cli_expect_stream err ""
  cli check image.hex --json
  jq -e --arg digest "$digest" '.sha256 == $digest and .size == 300 and .highest_address == 299 and .format == "hex"
    and .outcome == "ok"' "$cli_dir/out" >/dev/null || wine_case_fail "the JSON is $(cli_out)"
  [ -z "$(cli_trace COM2)" ] || wine_case_fail "check sent $(cli_trace COM2)"
}

cli_version_is_the_projects() {
  local version
  version=$(sed -n 's/^project(zelkaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  cli --version
  cli_expect_rc 0
  cli_expect_stream out "zelkaro-cli $version"
  cli_expect_stream err ""
}

# The exit codes as the Windows package's README.txt gives them are the program's own, word for
# word (the lines wrap differently).
cli_help_gives_the_exit_codes_of_the_readme() {
  cli --help
  cli_expect_rc 0
  local help readme
  help=$(sed -n '/^Exit status:$/,/^$/p' "$cli_dir/out" | tail -n +2 | tr -s ' \n' ' ')
  readme=$(sed -n '/^Exit codes of zelkaro-cli$/,/^$/p' packaging/windows/README.txt | tail -n +3 | tr -s ' \n' ' ')
  [ -n "$help" ] || wine_case_fail "--help lists no exit codes: $(cli_out)"
  [ "$help" = "$readme" ] || wine_case_fail "--help says \"$help\", README.txt \"$readme\""
}

# Ctrl-C, as a terminal delivers it (SIGINT to the program, which wine turns into the console's
# CTRL_C_EVENT) once the upload is well under way: the byte in flight finishes, the end byte goes
# out, exit 4, and each port's line says where it stopped. With two ports the parent passes the
# stop on to its workers.
cli_ctrl_c_rows='
COM2
COM2 COM3
'

cli_ctrl_c() {
  local ports port args=() sent line
  read -r -a ports <<<"$1"
  for port in "${ports[@]}"; do
    cli_sim "$port" --baud 9600 --size 5001 || return
    args+=(--port "$port")
  done
  cli_bytes big.bin 1000
  (cd "$cli_dir" && exec wine "$cli_exe" flash big.bin "${args[@]}" >out.crlf 2>err.crlf) &
  local pid=$!
  for port in "${ports[@]}"; do
    for _ in $(seq 200); do [ "$(wc -l 2>/dev/null <"$cli_dir/${port,,}.trace")" -gt 60 ] && break; sleep 0.05; done
  done
  kill -INT "$pid"
  wait "$pid"
  cli_rc=$?
  tr -d '\r' <"$cli_dir/err.crlf" >"$cli_dir/err"
  cli_expect_rc 4
  [ "$(wc -l <"$cli_dir/err")" -eq "${#ports[@]}" ] || wine_case_fail "stderr is \"$(cli_err)\""
  local n=0
  for port in "${ports[@]}"; do
    n=$((n + 1))
    line=$(sed -n "${n}p" "$cli_dir/err")
    sent=$(printf '%s\n' "$line" |
      sed -n "s/^$port: Flash bin: stopped after \([0-9]*\) of 1000 bytes; the chip holds a partial program\$/\1/p")
    [ -n "$sent" ] || { wine_case_fail "line $n of stderr is \"$line\""; continue; }
    [ "$sent" -lt 1000 ] || wine_case_fail "$port ran to the end"
    head -c "$sent" "$cli_dir/big.bin" >"$cli_dir/sent-${port,,}.bin"
    cli_expect_trace "$port" "$(wine_protocol_of "$cli_dir/sent-${port,,}.bin")" &&
      cli_expect_chip_holds "$port" "$cli_dir/sent-${port,,}.bin"
  done
}

# On a console (wine's, on a pseudo-terminal that script(1) holds) a progress line is drawn on
# stderr and wiped before the result; in a file stderr stays empty (the rows above).
cli_progress_on_a_console() {
  cli_sim COM2 --size 300 || return
  cli_bytes image.bin 300
  (cd "$cli_dir" && script -qec "wine '$cli_exe' flash image.bin" /dev/null </dev/null >console.raw 2>&1)
  cli_rc=$?
  cli_expect_rc 0
  # What the console drew, a line per carriage return: wine's console moves the cursor over a
  # blank (ESC[nC) rather than writing it, blanks the rest of a line with ESC[K, the cursor
  # staying where it is (at the line's start here), and hides the cursor around each character.
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[0?K/ \r/g; s/\e\[[0-9;?]*[A-Za-z]//g' "$cli_dir/console.raw" |
    tr '\r' '\n' | grep -v '^$' >"$cli_dir/console"
  grep -Eq '^COM2 Flash bin: uploading \[[#-]{20}\] +[0-9]+/300 +[0-9]+%  [0-9]+:[0-9]{2} left$' "$cli_dir/console" ||
    wine_case_fail "no progress line on the console: $(head -c 400 "$cli_dir/console")"
  [ "$(tail -n 1 "$cli_dir/console")" = "COM2: Flash bin: 300 bytes sent, all echoed back" ] ||
    wine_case_fail "the console ends with \"$(tail -n 1 "$cli_dir/console")\""
  [ -z "$(tail -n 2 "$cli_dir/console" | head -n 1 | tr -d ' ')" ] || wine_case_fail "the bar was not wiped before the result"
  cli_expect_trace COM2 "$(wine_protocol_of "$cli_dir/image.bin")"
}

# File names outside the ANSI code page: the command line is read in UTF-16, the name reaches the
# file as it was typed, the workers of two ports get it unchanged, and the program runs from a
# folder of such a name too. The JSON and check's line name the file right; the wire carries it.
# name | file | ports | the folder zelkaro-cli.exe runs from ("" for its build folder)
cli_unicode_rows='
latin1_one_port|Prüfung.bin|COM2|
cyrillic_one_port|прошивка.bin|COM2|
cjk_hex_one_port|日本.hex|COM2|
latin1_two_ports|Prüfung.bin|COM2 COM3|
cjk_two_ports_from_a_cjk_folder|日本.hex|COM2 COM3|工具 Werkzeug ü
cyrillic_two_ports_from_a_cyrillic_folder|прошивка.bin|COM2 COM3|Программы
'

cli_unicode() {
  local file ports folder port exe=$cli_exe given args=()
  IFS='|' read -r _ file ports folder <<<"$1"
  for port in $ports; do
    cli_sim "$port" || return
    args+=(--port "$port")
  done
  cli_bytes image.bin 40
  case "$file" in *.hex) cli_hex_of image.bin "$file" ;; *) cp "$cli_dir/image.bin" "$cli_dir/$file" ;; esac
  given=$file
  if [ -n "$folder" ]; then
    # The program and the file both in the folder; the file named by its whole Windows path.
    mkdir -p "$cli_dir/$folder"
    cp "$cli_exe" "$cli_dir/$folder/zelkaro-cli.exe"
    mv "$cli_dir/$file" "$cli_dir/$folder/$file"
    exe=$cli_dir/$folder/zelkaro-cli.exe
    given=$(wine_path "$cli_dir/$folder/$file")
  fi
  local cli_exe=$exe
  cli flash "$given" "${args[@]}" --json
  cli_expect_rc 0
  cli_expect_stream err ""
  jq -e -s --arg file "$given" --argjson count "$(wc -w <<<"$ports")" 'length == $count
    and all(.[]; .file == $file and .outcome == "ok" and .exit_code == 0 and .sent == 40)' "$cli_dir/out" >/dev/null ||
    wine_case_fail "the JSON is $(cli_out)"
  for port in $ports; do cli_expect_trace "$port" "$(wine_protocol_of "$cli_dir/image.bin")"; done
  cli check "$given"
  cli_expect_rc 0
  [[ "$(cli_out)" == "$file: image size 40 bytes (highest address + 1), 40 data bytes, sha256 "* ]] || wine_case_fail "check said \"$(cli_out)\""
  # On a console the name is drawn as it is, not as its UTF-8 bytes in the ANSI code page.
  (cd "$cli_dir" && script -qec "wine '$cli_exe' check '$given'" /dev/null </dev/null >console.raw 2>&1)
  perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g' "$cli_dir/console.raw" | tr -d '\r' >"$cli_dir/console"
  grep -qF "$file: image size 40 bytes" "$cli_dir/console" || wine_case_fail "the console shows \"$(head -c 300 "$cli_dir/console")\""
}

# -v on two ports: each worker's step lines reach the one stderr, in the command's order.
cli_verbose_lines_of_every_worker() {
  cli_sim COM2 || return
  cli_sim COM3 || return
  cli_bytes image.bin 40
  cli -v flash image.bin -p COM2 -p COM3
  cli_expect_rc 0
  local port steps
  for port in COM2 COM3; do
    steps=$(sed -n "s/^zelkaro-cli: $port +[0-9.]* s \(.*\) [0-9.]* ms.*/\1/p" "$cli_dir/err" | paste -sd ,)
    [ "$steps" = "open,settings,erase,erase check,first pair,end,close" ] ||
      wine_case_fail "$port's verbose steps are \"$steps\"; stderr: $(cli_err)"
  done
}

# station --on-plug with the tests' folder of plugs: a file *.plug naming the port and its
# device instance ID is a port plugged in, its dosdevices link the way to the simulator. COM4 is there at the start
# and is not flashed; COM5 is flashed when it appears, and again only after it went and came
# back; a built-in UART (ACPI\PNP0501) plugged in meanwhile is not taken by the default pattern.
cli_plug() { # COMn INSTANCE-ID FRIENDLY-NAME: written whole, then moved in
  printf '%s\r\n%s\r\n%s\r\n' "$1" "$2" "$3" >"$cli_dir/plugs/board-$1.new" &&
    mv "$cli_dir/plugs/board-$1.new" "$cli_dir/plugs/board-$1.plug"
  [ -e "$cli_dir/${1,,}" ] && ln -sfn "$cli_dir/${1,,}" "$WINEPREFIX/dosdevices/${1,,}"
}
cli_unplug() { rm -f "$cli_dir/plugs/board-$1.plug"; wine_port_absent "$1"; }
cli_log_lines() { jq -r '"\(.port) \(.outcome)"' "$cli_dir/board.log" 2>/dev/null | tr '\n' ','; }

cli_station_on_plug_flashes_each_plug() {
  mkdir -p "$cli_dir/plugs"
  cli_sim COM4 || return
  cli_sim COM5 || return
  wine_port_absent COM5
  cli_plug COM4 'USB\VID_0403&PID_6001\A1B2C3' 'USB Serial Port (COM4)'
  cli_bytes image.bin 40
  local protocol plugs keys pid
  protocol=$(wine_protocol_of "$cli_dir/image.bin")
  plugs=$(wine_path "$cli_dir/plugs")
  mkfifo "$cli_dir/keys"
  exec {keys}<>"$cli_dir/keys"  # held open: the station reads no end of its input
  (cd "$cli_dir" && ZELKARO_TEST_PLUG_DIR=$plugs exec wine "$cli_exe" station image.bin --on-plug --log board.log \
    <keys >out.crlf 2>err.crlf) &
  pid=$!
  for _ in $(seq 300); do grep -q 'plugged in; q or Ctrl-C ends' "$cli_dir/err.crlf" 2>/dev/null && break; sleep 0.1; done
  grep -q 'plugged in; q or Ctrl-C ends' "$cli_dir/err.crlf" || wine_case_fail "the station did not start: $(cat "$cli_dir/err.crlf")"

  local plugged=$SECONDS
  cli_plug COM5 'USB\VID_2E8A&PID_000A\E66038B7' 'USB Serial Device (COM5)'
  cli_expect_trace COM5 "$protocol"
  echo "    COM5 flashed $((SECONDS - plugged)) s after it was plugged in"
  cli_plug COM6 'ACPI\PNP0501\1' 'Communications Port (COM6)'
  sleep 3  # more than the slow poll: a board left plugged in is not flashed again
  cli_expect_trace COM5 "$protocol"
  cli_unplug COM5
  sleep 3  # the station sees it gone
  cli_plug COM5 'USB\VID_2E8A&PID_000A\E66038B7' 'USB Serial Device (COM5)'
  cli_expect_trace COM5 "$protocol $protocol"
  cli_expect_chip_holds COM5 "$cli_dir/image.bin"
  [ -z "$(cli_trace COM4)" ] || wine_case_fail "COM4, there at the start, received \"$(cli_trace COM4)\""

  printf 'q' >&"$keys"
  wait "$pid"
  cli_rc=$?
  exec {keys}>&-
  tr -d '\r' <"$cli_dir/err.crlf" >"$cli_dir/err"
  cli_expect_rc 0
  grep -q '^zelkaro-cli: station: COM5 plugged in (.*USB 2e8a:000a.*): flashing$' "$cli_dir/err" ||
    wine_case_fail "stderr does not say COM5 was plugged in: $(cli_err)"
  grep -q '^zelkaro-cli: station: 2 boards: ' "$cli_dir/err" || wine_case_fail "stderr has no tally of 2 boards: $(cli_err)"
  [ "$(cli_log_lines)" = "COM5 ok,COM5 ok," ] ||
    wine_case_fail "the log's boards are \"$(cli_log_lines)\"; stderr: $(cli_err)"
}

cli_cases=()
while IFS= read -r row; do [ -n "$row" ] && cli_cases+=("cli_flash:$row"); done <<<"$cli_flash_rows"
cli_cases+=(cli_erase_sends_the_erase_byte_only cli_short_options_and_the_json_contract)
while IFS= read -r row; do [ -n "$row" ] && cli_cases+=("cli_refusal:$row"); done <<<"$cli_refusal_rows"
cli_cases+=(cli_a_missing_port_is_exit_3_with_the_reason cli_a_usb_serial_not_plugged_in_is_exit_3_and_the_others_go_on
  cli_ports_lists_the_systems_ports cli_json_for_two_ports_at_once
  cli_check_gives_the_digest_of_the_image_bytes cli_version_is_the_projects
  cli_help_gives_the_exit_codes_of_the_readme cli_verbose_lines_of_every_worker)
while IFS= read -r row; do [ -n "$row" ] && cli_cases+=("cli_ctrl_c:$row"); done <<<"$cli_ctrl_c_rows"
cli_cases+=(cli_progress_on_a_console cli_station_on_plug_flashes_each_plug)
while IFS= read -r row; do [ -n "$row" ] && cli_cases+=("cli_unicode:$row"); done <<<"$cli_unicode_rows"

cli_started=$SECONDS
for cli_case in "${cli_cases[@]}"; do
  cli_function=${cli_case%%:*}
  cli_row=${cli_case#*:}
  cli_name=${cli_function#cli_}
  [ "$cli_row" != "$cli_case" ] && cli_name="$cli_name: $(printf '%s' "${cli_row%%|*}" | tr ' ' '+')"
  [ -n "${E2E_ONLY:-}" ] && [[ "$cli_name" != *"$E2E_ONLY"* ]] && continue
  echo "== cli: $cli_name"
  cli_dir="$cli_root/$(printf '%s' "$cli_name" | tr -c 'A-Za-z0-9_\n' '-')"
  mkdir -p "$cli_dir"
  wine_case_failed=0
  if [ "$cli_row" != "$cli_case" ]; then "$cli_function" "$cli_row"; else "$cli_function"; fi
  wine_case_end_sims
  if [ "$wine_case_failed" -eq 0 ]; then cli_passed=$((cli_passed + 1)); else cli_failed=$((cli_failed + 1)); fi
done
echo "cli: the cases took $((SECONDS - cli_started)) s"
echo "cli: $cli_passed passed, $cli_failed failed"
[[ "$cli_errexit" == *e* ]] && set -e
