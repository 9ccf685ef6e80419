# The checks in the guest (sourced by guest_lib.sh): zelkaro-cli over the 8250 driver (ttyS1)
# and ftdi_sio (ttyUSB0). The cases that end a simulator come last: its line is gone after.

# flash_in_background PORT FILE [USER]: starts a flash; its PID in flash_pid, its output in
# /tmp/flash.{out,err}, its exit code in /tmp/flash.rc once it ends.
flash_in_background() {
  rm -f /tmp/flash.rc /tmp/flash.out /tmp/flash.err
  local command="zelkaro-cli flash $2 --port $1 --json >/tmp/flash.out 2>/tmp/flash.err; echo \$? >/tmp/flash.rc"
  if [ -n "${3:-}" ]; then
    su zk -s /bin/sh -c "exec sh -c '$command'" &
  else
    sh -c "$command" &
  fi
  flash_pid=$!
}
# The PID that holds the port's lock, once the flash has opened the port (up to 20 s).
lock_holder() {
  for _ in $(seq 200); do
    [ -s /run/lock/LCK..$1 ] && { tr -d ' \n' </run/lock/LCK..$1; return 0; }
    sleep 0.1
  done
  return 1
}
flash_result() {
  wait "$flash_pid" 2>/dev/null
  for _ in $(seq 600); do [ -f /tmp/flash.rc ] && break; sleep 0.1; done
  cat /tmp/flash.rc 2>/dev/null || echo none
}
# No DTR and no RTS on the 16550 ttyS1, read from the driver's table without opening it.
lines_down() { ! awk '$1 == "1:"' /proc/tty/driver/serial | grep -q 'DTR\|RTS'; }

# --- ports ---------------------------------------------------------------------------------
zelkaro-cli ports >/tmp/ports.out 2>&1
check "ports lists the adapter's VID:PID, serial and driver" \
  grep -q 'USB 0403:6001.*serial ZK29USB, driver ftdi_sio' /tmp/ports.out
check "ports lists the 16550" grep -q '^/dev/ttyS1' /tmp/ports.out
[ -f /tmp/ports.out ] && grep -q ZK29USB /tmp/ports.out || sed 's/^/  ports: /' /tmp/ports.out

# --- each driver: a flash, its settings during and after, a second open under it ----------
for tty in ttyS1 ttyUSB0; do
  port=/dev/$tty
  stty -F $port 115200
  old_trigger=
  [ $tty = ttyS1 ] && old_trigger=$(trigger $tty)

  flash_in_background $port /data/small.bin
  holder=$(lock_holder $tty) || holder=none
  # The worker that opens the port holds its lock: here the command itself.
  check "$tty: the lock holds the PID of the process that opened the port" [ "$holder" = "$(pidof zelkaro-cli)" ]
  [ $tty = ttyS1 ] && host stty uart
  [ $tty = ttyUSB0 ] && host stty usb
  if [ $tty = ttyS1 ]; then
    check "$tty: receive trigger 1 during the flash (was $old_trigger)" [ "$(trigger $tty)" = 1 ]
    check "$tty: DTR and RTS inactive during the flash" lines_down
  fi
  # A second Zelkaro, root and a dialout user, and a probe of the ports: refused by the lock
  # without an open, so DTR and RTS stay down under the running flash.
  zelkaro-cli erase --port $port >/tmp/second.out 2>/tmp/second.err
  rc=$?
  check "$tty: a second erase as root is refused by the lock (exit $rc: $(cat /tmp/second.err))" \
    sh -c "[ $rc = 3 ] && grep -q 'busy: locked by process $holder (/run/lock/LCK..$tty)' /tmp/second.err"
  as_user "zelkaro-cli erase --port $port" >/tmp/second.out 2>/tmp/second.err
  rc=$?
  check "$tty: a second erase as a dialout user is refused by the lock (exit $rc: $(cat /tmp/second.err))" \
    sh -c "[ $rc = 3 ] && grep -q 'busy: locked by process $holder' /tmp/second.err"
  zelkaro-cli ports --probe >/tmp/probe.out 2>&1
  check "$tty: ports --probe does not open it" grep -q "^$port: does not open (busy: locked by process $holder" /tmp/probe.out
  if [ $tty = ttyS1 ]; then
    check "$tty: DTR and RTS still inactive after the refused opens" lines_down
  fi
  rc=$(flash_result)
  check "$tty: Flash bin of 600 bytes, every byte value, all echoed (exit $rc)" \
    sh -c "[ $rc = 0 ] && grep -q '600 bytes sent, all echoed back' /tmp/flash.out"
  [ $tty = ttyS1 ] && host chip uart small.bin
  [ $tty = ttyUSB0 ] && host chip usb small.bin
  check "$tty: the old line settings back after the flash" sh -c "stty -F $port | grep -q 'speed 115200 baud'"
  check "$tty: no lock left after the flash" [ ! -e /run/lock/LCK..$tty ]
  if [ $tty = ttyS1 ]; then
    check "$tty: the receive trigger back at $old_trigger after the flash" [ "$(trigger $tty)" = "$old_trigger" ]
  fi

  zelkaro-cli flash /data/small.hex --port $port >/tmp/hex.out 2>&1
  rc=$?
  check "$tty: Flash hex, all echoed (exit $rc)" sh -c "[ $rc = 0 ] && grep -q '600 bytes sent, all echoed back' /tmp/hex.out"
  [ $tty = ttyS1 ] && host chip uart small.bin
  [ $tty = ttyUSB0 ] && host chip usb small.bin
  zelkaro-cli erase --port $port >/tmp/erase.out 2>&1
  rc=$?
  check "$tty: Erase (exit $rc)" sh -c "[ $rc = 0 ] && grep -q 'Erase: sent' /tmp/erase.out"
done

zelkaro-cli erase --port usb:ZK29USB >/tmp/erase.out 2>&1
rc=$?
check "usb:ZK29USB names the adapter (exit $rc: $(cat /tmp/erase.out))" sh -c "[ $rc = 0 ] && grep -q '^/dev/ttyUSB0: Erase: sent' /tmp/erase.out"

# --- two ports at once: each worker process holds its own port's lock ----------------------
zelkaro-cli flash /data/small.bin --port /dev/ttyS1 --port /dev/ttyUSB0 >/tmp/two.out 2>&1 &
parent=$!
uart_holder=$(lock_holder ttyS1) || uart_holder=none
usb_holder=$(lock_holder ttyUSB0) || usb_holder=none
workers=" $(pidof zelkaro-cli) "
check "two ports: each lock holds its worker's PID, not the parent's ($parent: $uart_holder, $usb_holder)" \
  sh -c "[ $uart_holder != $parent ] && [ $usb_holder != $parent ] && [ $uart_holder != $usb_holder ] &&
         case '$workers' in *' $uart_holder '*) ;; *) exit 1 ;; esac && case '$workers' in *' $usb_holder '*) ;; *) exit 1 ;; esac"
wait $parent
rc=$?
check "two ports: both flashed, all echoed (exit $rc)" sh -c "[ $rc = 0 ] && [ \$(grep -c 'all echoed back' /tmp/two.out) = 2 ]"

# --- the receive trigger for a dialout user ------------------------------------------------
old_trigger=$(trigger ttyS1)
as_user "zelkaro-cli flash /data/small.bin --port /dev/ttyS1" >/tmp/user.out 2>/tmp/user.err
rc=$?
check "ttyS1: a dialout user without the udev rule flashes (exit $rc) and is told once what the trigger costs" \
  sh -c "[ $rc = 0 ] && [ \$(grep -c 'receive trigger of /dev/ttyS1 stays at $old_trigger bytes' /tmp/user.err) = 1 ]"
# What the package's udev rule runs when the port appears, with its device path.
devpath=$(readlink -f /sys/class/tty/ttyS1)
devpath=${devpath#/sys}
grep -o 'RUN+="[^"]*"' /data/60-zelkaro-rx-trigger.rules | sed 's/^RUN+="//; s/"$//' | while read -r command; do
  eval "${command//%p/$devpath}"
done
flash_in_background /dev/ttyS1 /data/small.bin user
lock_holder ttyS1 >/dev/null
check "ttyS1: with the udev rule a dialout user's flash sets the trigger to 1" [ "$(trigger ttyS1)" = 1 ]
rc=$(flash_result)
now_trigger=$(trigger ttyS1)
check "ttyS1: and puts $old_trigger back (exit $rc, trigger $now_trigger: $(cat /tmp/flash.err))" \
  sh -c "[ $rc = 0 ] && [ $now_trigger = $old_trigger ]"

# --- station --on-plug: an adapter plugged in and out through QEMU's monitor -------------------
# ttyUSB0 and ttyS1 are there at the start, so neither is a board; the one plugged in is
# ttyUSB1 on ftdi_sio, flashed once per plug.
log_lines() { cat /tmp/plug.log 2>/dev/null | grep -c .; }
log_holds() { [ "$(log_lines)" -ge "$1" ]; }
wait_until() {  # SECONDS COMMAND...: true once the command succeeds (its words are taken as they are)
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq $tenths); do "$@" && return 0; sleep 0.1; done
  return 1
}
rm -f /tmp/plug.log
zelkaro-cli station /data/tiny.bin --on-plug --log /tmp/plug.log </dev/null >/tmp/station.out 2>/tmp/station.err &
station=$!
wait_until 10 grep -q 'Ctrl-C ends' /tmp/station.err
host plug
wait_until 30 log_holds 1
check "station --on-plug: the adapter plugged in is flashed, all echoed ($(cat /tmp/plug.log /tmp/station.err))" \
  sh -c "[ $(log_lines) = 1 ] && grep -q '\"port\":\"/dev/ttyUSB1\".*\"usb_serial\":\"ZK32PLUG\".*\"outcome\":\"ok\"' /tmp/plug.log"
host chip plug tiny.bin
sleep 2.5  # longer than the station's slow poll of the port list
check "station --on-plug: not flashed again while it stays plugged in, nor the ports there at the start" \
  [ "$(log_lines)" = 1 ]
host unplug
wait_until 20 [ ! -e /dev/ttyUSB1 ]
host plug
wait_until 30 log_holds 2
sleep 1
check "station --on-plug: flashed again once it was unplugged and plugged in ($(log_lines) lines)" \
  sh -c "[ $(log_lines) = 2 ] && [ \$(grep -c '\"usb_serial\":\"ZK32PLUG\".*\"outcome\":\"ok\"' /tmp/plug.log) = 2 ]"
kill -INT $station
wait $station
rc=$?
check "station --on-plug: Ctrl-C between boards ends it with exit 0 (exit $rc)" [ $rc = 0 ]
host unplug
# A board pulled out mid-flash: its line still names the adapter, known from when it came.
rm -f /tmp/plug.log
zelkaro-cli station /data/long.bin --on-plug --log /tmp/plug.log </dev/null >/tmp/station.out 2>/tmp/station.err &
station=$!
wait_until 10 grep -q 'Ctrl-C ends' /tmp/station.err
wait_until 20 [ ! -e /dev/ttyUSB1 ]
host plug
lock_holder ttyUSB1 >/dev/null
sleep 1
host unplug
wait_until 30 log_holds 1
check "station --on-plug: a board pulled out mid-flash is logged as lost, with its adapter ($(cat /tmp/plug.log))" \
  sh -c "[ $(log_lines) = 1 ] && grep -q '\"usb_id\":\"[0-9a-f]*:[0-9a-f]*\",\"usb_serial\":\"ZK32PLUG\".*\"outcome\":\"port-lost\"' /tmp/plug.log"
kill -INT $station
wait $station

# --- the host side gone in the middle --------------------------------------------------------
# USB: the adapter goes away with its line; the command ends at once.
flash_in_background /dev/ttyUSB0 /data/long.bin
lock_holder ttyUSB0 >/dev/null
sleep 1
killed=$(now_ms)
host kill usb
rc=$(flash_result)
took=$(($(now_ms) - killed))
check "ttyUSB0: the programmer gone mid-flash ends it with port-lost, exit 3, within 2 s (exit $rc after $took ms)" \
  sh -c "[ $rc = 3 ] && grep -q '\"outcome\":\"port-lost\"' /tmp/flash.out && [ $took -lt 2000 ]"

# UART: nothing tells the port; the answers stop and the flash runs on to its end.
flash_in_background /dev/ttyS1 /data/small.bin
lock_holder ttyS1 >/dev/null
sleep 1
host kill uart
rc=$(flash_result)
check "ttyS1: the programmer gone mid-flash: the flash runs to its end, exit 1, the rest not echoed (exit $rc)" \
  sh -c "[ $rc = 1 ] && grep -q '\"outcome\":\"not-echoed\"' /tmp/flash.out && grep -q 'not echoed back' /tmp/flash.out"
