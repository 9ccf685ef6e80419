# Sourced by scripts/test-windows inside its wine session with a display: the built zelkaro.exe
# end to end, as a user drives it. Clicks and keys go in through xdotool at the controls' places;
# zelkaro-probe reads the window back; zelkaro-programmer-sim stands behind COM1 or COM2 with
# its trace and chip dump; the program's stderr carries its one line per command.
# Sets e2e_failed to the number of failed cases.

# A failed check marks its case and the cases go on: no errexit here.
e2e_errexit=$-
set +e
e2e_root="$wine_run/e2e"
mkdir -p "$e2e_root"
e2e_probe_exe=build-windows/tests/win32/zelkaro-probe.exe
e2e_passed=0
e2e_failed=0
e2e_zelkaro=""

source tests/win32/wine_case.sh

# The window's facts now, one name=value a line.
e2e_snapshot() { wine "$e2e_probe_exe" "$@" 2>/dev/null | tr -d '\r'; }
e2e_fact() { printf '%s\n' "$2" | grep -m 1 "^$1=" | cut -d= -f2-; }

# e2e_expect NAME VALUE: the fact has that value within 20 s.
e2e_expect() {
  local name=$1 want=$2 got="" snapshot
  for _ in $(seq 100); do
    snapshot=$(e2e_snapshot)
    got=$(e2e_fact "$name" "$snapshot")
    [ "$got" = "$want" ] && return 0
    sleep 0.2
  done
  wine_case_fail "$name is \"$got\", not \"$want\""
  return 1
}

# e2e_launch [ARGUMENT...]: the program, started in the case's folder, its window up.
e2e_launch() {
  local exe
  exe=$(pwd)/build-windows/zelkaro.exe
  (cd "$e2e_dir" && exec wine "$exe" "$@") 2>"$e2e_dir/stderr" &
  e2e_zelkaro=$!
  wine "$e2e_probe_exe" wait >/dev/null 2>&1 || wine_case_fail "the Zelkaro window did not appear"
}

# e2e_start: the program, once its start-up probe (on a worker) has ended and the controls take
# input again.
e2e_start() {
  e2e_launch "$@"
  e2e_expect RadioButton2.enabled yes
}

e2e_end_program() {
  if [ -n "$e2e_zelkaro" ]; then
    kill "$e2e_zelkaro" 2>/dev/null || true
    wait "$e2e_zelkaro" 2>/dev/null || true
  fi
  e2e_zelkaro=""
}

# The case's program, then its simulators: the next case starts with none left over.
e2e_end() {
  e2e_end_program
  wine_case_end_sims
}

# e2e_click CONTROL [BUTTON], or e2e_click dialog.0.button.OK: at the centre the probe gives,
# with the left mouse button unless BUTTON says another (3: the right one).
e2e_click() {
  local at
  at=$(e2e_fact "$1.at" "$(e2e_snapshot)")
  [ -z "$at" ] && at=$(e2e_fact "$1" "$(e2e_snapshot)")
  [ -n "$at" ] || { wine_case_fail "no $1 to click"; return 1; }
  xdotool mousemove "${at%,*}" "${at#*,}" click "${2:-1}"
}

# The next "zelkaro: " line on the program's stderr within 30 s, without the prefix, into
# e2e_report. Run in this shell, not in $(...): the count of lines seen must outlive the call, or
# every call would read the case's first line again.
e2e_report_seen=0
e2e_report=""
e2e_next_report() {
  local line
  for _ in $(seq 150); do
    line=$(grep '^zelkaro: ' "$e2e_dir/stderr" 2>/dev/null | sed -n "$((e2e_report_seen + 1))p" | tr -d '\r')
    if [ -n "$line" ]; then
      e2e_report_seen=$((e2e_report_seen + 1))
      e2e_report=${line#zelkaro: }
      return 0
    fi
    sleep 0.2
  done
  e2e_report="<no report in time>"
}

e2e_expect_report() {
  e2e_next_report
  [ "$e2e_report" = "$1" ] || wine_case_fail "the program reported \"$e2e_report\", not \"$1\""
}

# The bytes the simulator received, as two-digit hex words.
e2e_trace() { wine_trace_words "$e2e_dir/$1.trace"; }
# The 64-byte chip after flashing the first BYTES of FILE onto an erased one.
e2e_chip_of() {
  local bytes=${2:-$(stat -c %s "$1")}
  { head -c "$bytes" "$1"; head -c $((64 - bytes)) /dev/zero | tr '\0' '\377'; } | od -An -v -tx1 | tr -s ' \n' ' '
}
e2e_chip() { od -An -v -tx1 "$e2e_dir/$1.dump" 2>/dev/null | tr -s ' \n' ' '; }

# Types a file's Windows name into the open file dialog and takes it.
e2e_choose_file() {
  e2e_expect dialog.0.title Open || return 1
  xdotool key --delay 20 ctrl+a
  xdotool type --delay 5 "$(wine_path "$1")"
  xdotool key Return
  for _ in $(seq 100); do
    e2e_snapshot | grep -qx 'dialog\.[0-9]*\.title=Open' || return 0
    sleep 0.2
  done
  wine_case_fail "the file dialog did not take $1"
  return 1
}

e2e_bytes() { head -c "$2" /dev/urandom >"$1"; }

# Whether a process other than its simulator has the port's device open: wine does not refuse a
# second handle on a COM port, so whether the program let go is seen from the Linux side.
e2e_port_held() {
  local device fd
  device=$(readlink -f "$e2e_dir/${1,,}")
  for fd in /proc/[0-9]*/fd/*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$device" ] || continue
    fd=${fd#/proc/}
    [[ " ${wine_sims[*]} " == *" ${fd%%/*} "* ]] || return 0
  done
  return 1
}

# --- the cases ---------------------------------------------------------------------------------

e2e_startup_shows_the_form() {
  wine_case_sim "$e2e_dir" COM2
  wine_port_absent COM1
  e2e_start
  local s
  s=$(e2e_snapshot)
  local want
  for want in "title=Zelkaro" "client=208,151,484x271" "window=205,129,490x296" window.sizable=no window.maximizable=no \
    "order=FlashHex Memo1Name Memo1 RadioButton1 RadioButton2 Erase FlashBin Label1 ProgressBar1" \
    "FlashHex=&Flash hex" "FlashHex.rect=16,232,89x25" "FlashBin=Flash &bin" "FlashBin.rect=120,232,89x25" \
    "Erase=&Erase" "Erase.rect=224,232,89x25" "Memo1.rect=16,16,449x209" "Memo1.scrollbars=no" "Memo1.wraps=yes" \
    "Memo1.readonly=no" "Memo1.lines=148" "Memo1.line.0=Download ..." "Memo1.line.1=" "Memo1Name=Log" \
    "RadioButton1=COM1" "RadioButton1.rect=336,240,56x16" "RadioButton1.checked=no" \
    "RadioButton2=COM2" "RadioButton2.rect=392,240,57x16" "RadioButton2.checked=yes" \
    "Label1= " "ProgressBar1.visible=no" "focus=FlashHex" "dialogs=0"; do
    printf '%s\n' "$s" | grep -qxF -- "$want" || wine_case_fail "expected $want, got $(printf '%s\n' "$s" | grep -m 1 "^${want%%=*}=")"
  done
  [ -z "$(e2e_trace com2)" ] || wine_case_fail "the start-up probe sent $(e2e_trace com2)"
}

# e2e_keys KEY...: each key, then where the focus went, as " Control" words.
e2e_keys() {
  local key order=""
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.3
    order="$order $(e2e_fact focus "$(e2e_snapshot)")"
  done
  printf '%s\n' "$order"
}

# Tab reaches only the checked port button, so focus alone tests no port (Windows clicks an auto
# radio button that gets the focus); an arrow moves the check to the other button and tests it.
e2e_keyboard_moves_as_in_a_dialog() {
  wine_case_sim "$e2e_dir" COM2
  wine_port_absent COM1
  e2e_start
  local s got
  got=$(e2e_keys Tab Tab Tab Tab Tab)
  [ "$got" = " Memo1 RadioButton2 Erase FlashBin FlashHex" ] || wine_case_fail "Tab went to$got"
  got=$(e2e_keys shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab)
  [ "$got" = " FlashBin Erase RadioButton2 Memo1 FlashHex" ] || wine_case_fail "Shift+Tab went to$got"
  s=$(e2e_snapshot)
  [ "$(e2e_fact RadioButton2.checked "$s")/$(e2e_fact Memo1.line.1 "$s")" = "yes/" ] || wine_case_fail "Tab changed the port"
  [ "$(e2e_fact RadioButton1.tabstop "$s")/$(e2e_fact RadioButton2.tabstop "$s")" = "no/yes" ] ||
    wine_case_fail "the tab stop is not on the checked button alone"
  # Passing through the log leaves it as it was: nothing selected, the view at its top.
  [ "$(e2e_fact Memo1.selection "$s")/$(e2e_fact Memo1.firstvisible "$s")" = "0-0/0" ] ||
    wine_case_fail "Tab through the log selected $(e2e_fact Memo1.selection "$s") and scrolled to line $(e2e_fact Memo1.firstvisible "$s")"
  # Onto COM2 again; Left moves to COM1 and tests it, which is absent: the commands stay on
  # COM2, so COM2 is checked again and keeps the tab stop.
  e2e_keys Tab Tab >/dev/null
  got=$(e2e_keys Left)
  [ "$got" = " RadioButton1" ] || wine_case_fail "Left went to$got"
  s=$(e2e_snapshot)
  for want in RadioButton1.checked=no RadioButton2.checked=yes RadioButton1.tabstop=no RadioButton2.tabstop=yes \
    "Memo1.line.1=COM1 nicht bereit"; do
    printf '%s\n' "$s" | grep -qxF -- "$want" || wine_case_fail "after Left, expected $want"
  done
  # Down goes back to COM2, already checked: no test, the status line stays.
  got=$(e2e_keys Down)
  [ "$got" = " RadioButton2" ] || wine_case_fail "Down went to$got"
  e2e_expect Memo1.line.1 "COM1 nicht bereit"
  got=$(e2e_keys Tab shift+Tab shift+Tab)
  [ "$got" = " Erase RadioButton2 Memo1" ] || wine_case_fail "after Down, Tab went to$got"
  [ "$(e2e_trace com2)" = "" ] || wine_case_fail "a port test sent $(e2e_trace com2)"
}

# A port button's menu opens on a right click and, with the button focused, on Shift+F10 under
# it; Escape leaves it with nothing changed, and an entry chosen by the keyboard points the
# button at that port, tests it and keeps it. Wine lists a COM port in the system's list only
# when the host had a serial device for it at boot, so the case lists COM1 itself, as a driver
# would: then COM1 is the first port listed, with or without the host's ports.
e2e_port_menu_by_mouse_and_keyboard() {
  wine_case_sim "$e2e_dir" COM2
  wine_case_sim "$e2e_dir" COM1
  wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v ZelkaroCaseCom1 /t REG_SZ /d COM1 /f >/dev/null 2>&1 ||
    wine_case_fail "COM1 could not be listed"
  e2e_start
  e2e_click RadioButton2 3
  e2e_expect menus 1
  xdotool key Escape
  e2e_expect menus 0
  e2e_expect RadioButton2 COM2
  e2e_keys Tab Tab >/dev/null
  e2e_expect focus RadioButton2
  xdotool key shift+F10
  e2e_expect menus 1
  xdotool key Down Down Return  # past "COM2 (default)" to the port listed first
  e2e_expect menus 0
  e2e_expect RadioButton2 COM1
  e2e_expect Memo1.line.1 "COM1 geöffnet"
  e2e_expect RadioButton2.checked yes
  local kept
  kept=$(wine reg query 'HKCU\Software\Zelkaro' /v Port2 2>/dev/null | tr -d '\r' | awk '$1 == "Port2" { print $3 }')
  wine reg delete 'HKCU\Software\Zelkaro' /v Port2 /f >/dev/null 2>&1
  wine reg delete 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v ZelkaroCaseCom1 /f >/dev/null 2>&1
  [ "$kept" = COM1 ] || wine_case_fail "the choice was kept as \"$kept\", not COM1"
}

# Alt and a command's underlined letter clicks it wherever the focus is, the Log included; Alt+1
# and Alt+2 check a port button and test its port.
e2e_access_keys_reach_every_command_and_port() {
  wine_case_sim "$e2e_dir" COM2
  wine_port_absent COM1
  e2e_start
  e2e_keys Tab >/dev/null  # into the Log
  e2e_expect focus Memo1
  xdotool key alt+1
  e2e_expect Memo1.line.1 "COM1 nicht bereit"
  e2e_expect RadioButton2.checked yes
  e2e_expect focus RadioButton1
  xdotool key alt+2
  e2e_expect focus RadioButton2
  e2e_expect Memo1.line.1 "COM1 nicht bereit"
  local key combo control caption
  for key in "f|Intel HEX files (*.hex;*.ihx)|FlashHex|&Flash hex" "b|Binary images (*.bin)|FlashBin|Flash &bin"; do
    IFS='|' read -r key combo control caption <<<"$key"
    xdotool key "alt+$key"
    e2e_expect dialog.0.title Open
    e2e_snapshot | grep -qxF "dialog.0.combo=$combo" || wine_case_fail "Alt+$key opened no $combo dialog"
    xdotool key Escape
    e2e_expect dialogs 0
    e2e_expect "$control" "$caption"  # the command has ended
  done
  xdotool key alt+e
  for _ in $(seq 100); do [ -n "$(e2e_trace com2)" ] && break; sleep 0.2; done
  [ "$(e2e_trace com2)" = "ff" ] || wine_case_fail "Alt+E sent \"$(e2e_trace com2)\""
}

# A box or the file dialog gives the focus back to the control that had it.
e2e_focus_comes_back_after_a_dialog_and_a_box() {
  wine_case_sim "$e2e_dir" COM2
  printf ':0100000041BE\n:00000001FF\n' >"$e2e_dir/one.hex"
  e2e_start
  e2e_keys Tab Tab Tab Tab >/dev/null  # onto Flash bin
  xdotool key space
  e2e_expect dialog.0.title Open
  xdotool key Escape
  e2e_expect dialogs 0
  e2e_expect focus FlashBin
  [ -n "${E2E_SCREENSHOT:-}" ] && import -window root "$E2E_SCREENSHOT" 2>/dev/null
  # Space on the focused button works at once: the dialog comes again.
  xdotool key space
  e2e_expect dialog.0.title Open
  xdotool key Escape
  e2e_expect dialogs 0
  # A box: the error of a file that is no HEX, from Flash hex.
  printf 'not hex\n' >"$e2e_dir/bad.hex"
  e2e_keys Tab >/dev/null  # on to Flash hex
  e2e_expect focus FlashHex
  xdotool key Return
  e2e_choose_file "$e2e_dir/bad.hex"
  e2e_next_report
  e2e_expect dialogs 1
  xdotool key Return
  e2e_expect dialogs 0
  e2e_expect focus FlashHex
}

# Flash bin of 1500 bytes to COM2, a good part of it sent by now.
e2e_upload_under_way() {
  wine_case_sim "$e2e_dir" COM2 --size 5001
  e2e_bytes "$e2e_dir/big.bin" 1500
  e2e_start
  e2e_click FlashBin
  e2e_choose_file "$e2e_dir/big.bin"
  for _ in $(seq 300); do [ "$(wc -l <"$e2e_dir/com2.trace")" -gt 400 ] && break; sleep 0.1; done
}

# A logoff asked during an upload: the session waits while bytes are sent, and nothing stops,
# since the user may still cancel it; the upload ends whole and then the session may end. With
# only the file dialog open the session may end at once, and the dialog stays.
e2e_logoff_asked_during_an_upload_waits_and_stops_nothing() {
  e2e_upload_under_way
  local answer
  answer=$(wine "$e2e_probe_exe" endsession 2>/dev/null | tr -d '\r')
  [ "$answer" = "answer=0" ] || wine_case_fail "during the upload the window answered $answer"
  e2e_expect_report "Flash bin: 1500 bytes sent, all echoed back"
  [ "$(e2e_trace com2)" = "$(wine_protocol_of "$e2e_dir/big.bin")" ] || wine_case_fail "the upload did not go out whole"
  e2e_expect FlashBin "Flash &bin"
  answer=$(wine "$e2e_probe_exe" endsession 2>/dev/null | tr -d '\r')
  [ "$answer" = "answer=1" ] || wine_case_fail "with nothing running the window answered $answer"
  e2e_click FlashBin
  e2e_expect dialog.0.title Open
  answer=$(wine "$e2e_probe_exe" endsession 2>/dev/null | tr -d '\r')
  [ "$answer" = "answer=1" ] || wine_case_fail "with only the file dialog open the window answered $answer"
  e2e_expect dialog.0.title Open
  xdotool key Escape
  e2e_expect dialogs 0
}

e2e_startup_falls_back_to_com1() {
  wine_port_absent COM2
  wine_case_sim "$e2e_dir" COM1
  e2e_start
  e2e_expect Memo1.line.1 "COM1 geöffnet"
  e2e_expect RadioButton1.checked yes
  e2e_expect RadioButton2.checked no
}

e2e_port_clicks_write_the_status_line() {
  wine_case_sim "$e2e_dir" COM2
  wine_port_absent COM1
  e2e_start
  e2e_click RadioButton1
  e2e_expect Memo1.line.1 "COM1 nicht bereit"
  # The commands stay on COM2, and COM2 is the button shown checked.
  e2e_expect RadioButton1.checked no
  e2e_expect RadioButton2.checked yes
  e2e_click RadioButton1
  e2e_expect Memo1.line.1 "COM1 nicht bereit"
  e2e_expect RadioButton2.checked yes
  e2e_expect Memo1.line.0 "Download ..."
}

e2e_flash_bin_programs_the_chip() {
  wine_case_sim "$e2e_dir" COM2
  e2e_bytes "$e2e_dir/blink.bin" 48
  e2e_start
  e2e_click FlashBin
  e2e_choose_file "$e2e_dir/blink.bin"
  e2e_expect_report "Flash bin: 48 bytes sent, all echoed back"
  [ "$(e2e_chip com2)" = "$(e2e_chip_of "$e2e_dir/blink.bin")" ] || wine_case_fail "the chip holds $(e2e_chip com2)"
  [ "$(e2e_trace com2)" = "$(wine_protocol_of "$e2e_dir/blink.bin")" ] || wine_case_fail "the wire carried $(e2e_trace com2)"
  local first
  first=$(od -An -v -tx1 -N16 "$e2e_dir/blink.bin" | tr 'a-f' 'A-F' | tr -s ' ' | sed 's/ $//')
  e2e_expect Memo1.line.0 "0000 $first"
  e2e_expect Memo1.line.3 "0030 "
  e2e_expect Memo1.lines 4
  e2e_expect Label1 " "
  e2e_expect title Zelkaro
  ! e2e_port_held COM2 || wine_case_fail "COM2 is still held after the command"
}

# At 150 % (wine's system resolution, read as a program starts) every control keeps its place,
# scaled, in a client area scaled alike, and a click at the scaled place flashes.
e2e_at_150_percent_the_layout_scales_and_flashes() {
  wine_case_sim "$e2e_dir" COM2
  e2e_bytes "$e2e_dir/blink.bin" 48
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 ||
    wine_case_fail "the resolution could not be set"
  e2e_start
  wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 || wine_case_fail "the resolution stayed set"
  local s want
  s=$(e2e_snapshot)
  for want in "client=208,160,726x407" "FlashHex.rect=24,348,134x38" "FlashBin.rect=180,348,134x38" \
    "Erase.rect=336,348,134x38" "Memo1.rect=24,24,674x314" "RadioButton1.rect=504,360,84x24" \
    "RadioButton2.rect=588,360,86x24" "ProgressBar1.rect=24,389,446x15"; do
    printf '%s\n' "$s" | grep -qxF -- "$want" || wine_case_fail "expected $want, got $(printf '%s\n' "$s" | grep -m 1 "^${want%%=*}=")"
  done
  e2e_click FlashBin
  e2e_choose_file "$e2e_dir/blink.bin"
  e2e_expect_report "Flash bin: 48 bytes sent, all echoed back"
  [ "$(e2e_chip com2)" = "$(e2e_chip_of "$e2e_dir/blink.bin")" ] || wine_case_fail "the chip holds $(e2e_chip com2)"
}

# e2e_click_into CONTROL X: a click X pixels (at 96 dpi, scaled by SCALE percent) right of the
# control's left edge, at its middle.
e2e_click_into() {
  local s at rect width
  s=$(e2e_snapshot)
  at=$(e2e_fact "$1.at" "$s")
  rect=$(e2e_fact "$1.rect" "$s")
  width=${rect##*,}
  width=${width%x*}
  [ -n "$at" ] || { wine_case_fail "no $1 to click"; return 1; }
  xdotool mousemove $((${at%,*} - width / 2 + $2 * ${e2e_scale:-100} / 100)) "${at#*,}" click 1
}

# Each port button takes the clicks on its own circle and on its caption, at 100 % and 150 %:
# COM1's button ends where COM2's begins, so neither covers the other's circle.
e2e_port_circles_and_captions_take_their_own_clicks() {
  wine_case_sim "$e2e_dir" COM2
  wine_case_sim "$e2e_dir" COM1
  local e2e_scale spot port
  for e2e_scale in 100 150; do
    [ "$e2e_scale" = 150 ] && wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
    e2e_start
    wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
    [ -n "${E2E_SCREENSHOT:-}" ] && import -window root "${E2E_SCREENSHOT%.png}-$e2e_scale.png" 2>/dev/null
    # The circle is drawn 13 px wide at the button's left; the caption's middle is some 30 px in.
    for spot in "1 6" "2 6" "1 30" "2 30"; do
      port=${spot% *}
      e2e_click_into "RadioButton$port" "${spot#* }"
      e2e_expect Memo1.line.1 "COM$port geöffnet" || wine_case_fail "at $e2e_scale %, a click ${spot#* } px into COM$port"
      e2e_expect "RadioButton$port.checked" yes
    done
    e2e_end_program
  done
}

e2e_bad_hex_is_refused_before_anything_is_sent() {
  wine_case_sim "$e2e_dir" COM2
  printf ':03000000020030CB\r\n:03000300AABBCC00\r\n:00000001FF\r\n' >"$e2e_dir/bad.hex"
  e2e_start
  e2e_click FlashHex
  e2e_expect dialog.0.title Open
  e2e_snapshot | grep -qxF "dialog.0.combo=Intel HEX files (*.hex;*.ihx)" || wine_case_fail "the dialog does not list *.hex first"
  e2e_choose_file "$e2e_dir/bad.hex"
  local report
  e2e_next_report
  report=$e2e_report
  case "$report" in "error: bad.hex, line 2: "*) ;; *) wine_case_fail "the program reported \"$report\"" ;; esac
  e2e_expect dialog.0.title Zelkaro
  local text
  text=$(e2e_fact dialog.0.text "$(e2e_snapshot)")
  [ "$text" = "${report#error: }" ] || wine_case_fail "the error box says \"$text\""
  e2e_click dialog.0.button.OK
  e2e_expect dialogs 0
  [ -z "$(e2e_trace com2)" ] || wine_case_fail "a refused file sent $(e2e_trace com2)"
  e2e_expect FlashHex.enabled yes
}

# A name that is not there is refused by the file dialog itself, which stays open for another:
# no error box from the program, nothing sent, and Cancel then cancels.
e2e_the_file_dialog_refuses_a_name_that_is_not_there() {
  wine_case_sim "$e2e_dir" COM2
  e2e_start
  e2e_click FlashHex
  e2e_expect dialog.0.title Open
  xdotool key --delay 20 ctrl+a
  xdotool type --delay 5 "$(wine_path "$e2e_dir")\\gone.hex"
  xdotool key Return
  e2e_expect dialogs 2  # the dialog's own "not found" note over it
  e2e_snapshot | grep -qx 'dialog\.[0-9]*\.title=Open' || wine_case_fail "the file dialog closed"
  xdotool key Return
  e2e_expect dialogs 1
  e2e_expect dialog.0.title Open
  xdotool key Escape
  e2e_expect_report "Flash hex: cancelled"
  e2e_expect dialogs 0
  [ -z "$(e2e_trace com2)" ] || wine_case_fail "a missing file sent $(e2e_trace com2)"
}

# Esc on the file dialog of one command and then of the other: each ends as its own command,
# named so in its report, and nothing is sent.
e2e_a_cancelled_dialog_names_its_own_command() {
  wine_case_sim "$e2e_dir" COM2
  e2e_start
  local row button report
  for row in "FlashHex|Flash hex: cancelled" "FlashBin|Flash bin: cancelled" "FlashHex|Flash hex: cancelled"; do
    button=${row%%|*} report=${row#*|}
    e2e_click "$button"
    e2e_expect dialog.0.title Open || return
    xdotool key Escape
    e2e_expect_report "$report"
    e2e_expect dialogs 0
    e2e_expect "$button.enabled" yes
  done
  [ -z "$(e2e_trace com2)" ] || wine_case_fail "a cancelled dialog sent $(e2e_trace com2)"
}

e2e_stop_ends_the_upload_with_the_end_byte() {
  wine_case_sim "$e2e_dir" COM2 --size 5001
  e2e_bytes "$e2e_dir/big.bin" 1500
  e2e_start
  e2e_click FlashBin
  e2e_choose_file "$e2e_dir/big.bin"
  # While it loads and sends, the other controls take no input and its own button reads "Stop".
  e2e_expect FlashBin Stop
  local s
  s=$(e2e_snapshot)
  for want in FlashHex.enabled=no Erase.enabled=no RadioButton1.enabled=no RadioButton2.enabled=no \
    FlashBin.enabled=yes ProgressBar1.visible=yes Memo1.readonly=yes; do
    printf '%s\n' "$s" | grep -qxF "$want" || wine_case_fail "while running, expected $want"
  done
  # Stop once a good part of the upload has gone out.
  for _ in $(seq 300); do [ "$(wc -l <"$e2e_dir/com2.trace")" -gt 400 ] && break; sleep 0.1; done
  e2e_port_held COM2 || wine_case_fail "COM2 is not held while the command runs"
  case "$(e2e_fact title "$(e2e_snapshot)")" in "Zelkaro – Flash bin: uploading "*/1500*) ;; *) wine_case_fail "the title shows no upload count" ;; esac
  e2e_click FlashBin
  local report sent
  e2e_next_report
  report=$e2e_report
  sent=$(printf '%s\n' "$report" | sed -n 's/^Flash bin: stopped after \([0-9]*\) of 1500 bytes; the chip holds a partial program$/\1/p')
  [ -n "$sent" ] || { wine_case_fail "the program reported \"$report\""; return; }
  local trace expected
  trace=$(e2e_trace com2)
  expected=$(head -c "$sent" "$e2e_dir/big.bin" >"$e2e_dir/sent.bin"; wine_protocol_of "$e2e_dir/sent.bin")
  [ "$trace" = "$expected" ] || wine_case_fail "the wire did not carry exactly the first $sent bytes and the end byte"
  [ "$(od -An -v -tx1 -N "$sent" "$e2e_dir/com2.dump" | tr -s ' \n' ' ')" = "$(od -An -v -tx1 "$e2e_dir/sent.bin" | tr -s ' \n' ' ')" ] ||
    wine_case_fail "the chip does not hold the first $sent bytes"
  e2e_expect dialog.0.text "Flash bin stopped after $sent of 1500 bytes; the chip holds a partial program."
  e2e_click dialog.0.button.OK
  e2e_expect Label1 "Stopped at $sent"
  e2e_expect FlashBin "Flash &bin"
  e2e_expect ProgressBar1.visible no
  ! e2e_port_held COM2 || wine_case_fail "COM2 is still held after the stop"
}

e2e_dialog_opens_in_the_last_folder_after_a_restart() {
  wine_case_sim "$e2e_dir" COM2
  mkdir -p "$e2e_dir/firmware"
  e2e_bytes "$e2e_dir/firmware/blink.bin" 48
  e2e_start
  e2e_click FlashBin
  e2e_expect dialog.0.title Open
  e2e_snapshot | grep -qxF "dialog.0.combo=Binary images (*.bin)" || wine_case_fail "the dialog does not list *.bin first"
  e2e_choose_file "$e2e_dir/firmware/blink.bin"
  e2e_expect_report "Flash bin: 48 bytes sent, all echoed back"
  e2e_end_program
  # The name alone finds the file: the dialog opens where the last Flash bin loaded.
  e2e_report_seen=0
  e2e_start
  e2e_click FlashBin
  e2e_expect dialog.0.title Open
  xdotool key --delay 20 ctrl+a
  xdotool type --delay 5 blink.bin
  xdotool key Return
  e2e_expect_report "Flash bin: 48 bytes sent, all echoed back"
}

# --version and --help answer on stdout and open no window.
e2e_version_and_help_open_no_window() {
  local version out
  version=$(sed -n 's/^project(zelkaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  out=$(wine build-windows/zelkaro.exe --version 2>"$e2e_dir/stderr") || wine_case_fail "--version exited $?"
  [ "$out" = "zelkaro $version" ] || wine_case_fail "--version printed \"$out\""
  out=$(wine build-windows/zelkaro.exe --help 2>>"$e2e_dir/stderr") || wine_case_fail "--help exited $?"
  [[ "$out" == "Usage: zelkaro.exe [--version | --help] [--] [FILE]"* ]] || wine_case_fail "--help printed \"$out\""
  wine "$e2e_probe_exe" >/dev/null 2>&1 && wine_case_fail "a Zelkaro window is open"
  return 0
}

# `zelkaro.exe FILE`, as "Open with" and a drop on the program's icon start it: the file, named
# relative to the folder and outside ASCII, is flashed once the window is up, which stays.
e2e_a_file_named_on_the_command_line_is_flashed() {
  wine_case_sim "$e2e_dir" COM2
  e2e_bytes "$e2e_dir/blänk €.bin" 48
  e2e_launch "blänk €.bin"
  e2e_expect_report "Flash bin: 48 bytes sent, all echoed back"
  [ "$(e2e_chip com2)" = "$(e2e_chip_of "$e2e_dir/blänk €.bin")" ] || wine_case_fail "the chip holds $(e2e_chip com2)"
  e2e_expect title Zelkaro
  e2e_expect FlashBin.enabled yes
}

# An unknown option is a usage error without a window; two files are refused as a drop of two
# is, with its box, and nothing is sent.
e2e_command_line_refusals() {
  wine_case_sim "$e2e_dir" COM2
  local code
  wine build-windows/zelkaro.exe --bogus 2>"$e2e_dir/stderr"
  code=$?
  [ "$code" = 2 ] || wine_case_fail "--bogus exited $code"
  grep -q "^zelkaro: error: unknown option --bogus .*zelkaro.exe --help" "$e2e_dir/stderr" ||
    wine_case_fail "--bogus said \"$(tr -d '\r' <"$e2e_dir/stderr")\""
  wine "$e2e_probe_exe" >/dev/null 2>&1 && wine_case_fail "--bogus opened a window"
  e2e_bytes "$e2e_dir/a.bin" 16
  printf ':00000001FF\n' >"$e2e_dir/b.hex"
  e2e_launch a.bin b.hex
  e2e_expect dialogs 1
  case "$(e2e_fact dialog.0.text "$(e2e_snapshot)")" in "Drop one .hex, .ihx or .bin file"*) ;; *)
    wine_case_fail "the box says \"$(e2e_fact dialog.0.text "$(e2e_snapshot)")\"" ;; esac
  e2e_click dialog.0.button.OK
  e2e_expect dialogs 0
  [ -z "$(e2e_trace com2)" ] || wine_case_fail "two files sent $(e2e_trace com2)"
}

# A port that takes seconds to open (the test seam delays every open): the window keeps
# answering with its controls disabled, the result comes when the open ends, and closing while
# an open hangs does not wait for it.
e2e_a_slow_port_open_leaves_the_window_answering() {
  wine_case_sim "$e2e_dir" COM2
  wine_case_sim "$e2e_dir" COM1
  local s
  ZELKARO_TEST_PORT_OPEN_DELAY_MS=2500 e2e_launch
  s=$(timeout 2 wine "$e2e_probe_exe" 2>/dev/null | tr -d '\r') || wine_case_fail "the window did not answer during the start-up probe"
  for want in FlashHex.enabled=no Erase.enabled=no RadioButton1.enabled=no RadioButton2.enabled=no RadioButton2.checked=yes; do
    printf '%s\n' "$s" | grep -qxF "$want" || wine_case_fail "during the start-up probe, expected $want"
  done
  e2e_expect FlashHex.enabled yes
  e2e_expect focus FlashHex
  e2e_click RadioButton1
  s=$(timeout 2 wine "$e2e_probe_exe" 2>/dev/null | tr -d '\r') || wine_case_fail "the window did not answer during a port test"
  for want in RadioButton1.enabled=no Memo1.line.1=; do
    printf '%s\n' "$s" | grep -qxF "$want" || wine_case_fail "during the COM1 test, expected $want"
  done
  e2e_expect Memo1.line.1 "COM1 geöffnet"
  e2e_expect RadioButton1.enabled yes
  e2e_end_program

  # Closed while the open hangs for 20 s: the program ends at once.
  ZELKARO_TEST_PORT_OPEN_DELAY_MS=20000 e2e_launch
  local start=$SECONDS
  wine "$e2e_probe_exe" close >/dev/null 2>&1
  for _ in $(seq 100); do kill -0 "$e2e_zelkaro" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$e2e_zelkaro" 2>/dev/null && wine_case_fail "the program still runs $((SECONDS - start)) s after the close"
  wait "$e2e_zelkaro" 2>/dev/null
  e2e_zelkaro=""
}

# The session ends anyway (the user chose to end it despite the reason): before the window's
# answer returns, the command has stopped with its end byte and the port is free.
e2e_session_ending_during_an_upload_waits_for_the_end_byte() {
  e2e_upload_under_way
  wine "$e2e_probe_exe" endsession now >/dev/null 2>&1
  local trace
  trace=$(e2e_trace com2)
  [ "${trace##* }" = "00" ] || wine_case_fail "when the window answered, the trace ended ${trace##* }"
  [ "$(wc -l <"$e2e_dir/com2.trace")" -lt 3001 ] || wine_case_fail "the upload was not stopped"
  ! e2e_port_held COM2 || wine_case_fail "COM2 is still held after the session end"
  e2e_next_report
  case "$e2e_report" in "Flash bin: stopped after "*) ;; *) wine_case_fail "no stopped line on the terminal" ;; esac
}

e2e_cases=(
  e2e_version_and_help_open_no_window
  e2e_a_file_named_on_the_command_line_is_flashed
  e2e_command_line_refusals
  e2e_startup_shows_the_form
  e2e_keyboard_moves_as_in_a_dialog
  e2e_focus_comes_back_after_a_dialog_and_a_box
  e2e_access_keys_reach_every_command_and_port
  e2e_port_menu_by_mouse_and_keyboard
  e2e_logoff_asked_during_an_upload_waits_and_stops_nothing
  e2e_session_ending_during_an_upload_waits_for_the_end_byte
  e2e_startup_falls_back_to_com1
  e2e_port_clicks_write_the_status_line
  e2e_flash_bin_programs_the_chip
  e2e_at_150_percent_the_layout_scales_and_flashes
  e2e_port_circles_and_captions_take_their_own_clicks
  e2e_a_slow_port_open_leaves_the_window_answering
  e2e_bad_hex_is_refused_before_anything_is_sent
  e2e_the_file_dialog_refuses_a_name_that_is_not_there
  e2e_a_cancelled_dialog_names_its_own_command
  e2e_stop_ends_the_upload_with_the_end_byte
  e2e_dialog_opens_in_the_last_folder_after_a_restart
)

for e2e_case in "${e2e_cases[@]}"; do
  [ -n "${E2E_ONLY:-}" ] && [[ "$e2e_case" != *"$E2E_ONLY"* ]] && continue
  echo "== window: ${e2e_case#e2e_}"
  e2e_dir="$e2e_root/${e2e_case#e2e_}"
  mkdir -p "$e2e_dir"
  wine_case_failed=0
  e2e_report_seen=0
  "$e2e_case"
  e2e_end
  if [ "$wine_case_failed" -eq 0 ]; then e2e_passed=$((e2e_passed + 1)); else e2e_failed=$((e2e_failed + 1)); fi
done
echo "window: $e2e_passed passed, $e2e_failed failed"
[[ "$e2e_errexit" == *e* ]] && set -e
