# The pace of one flash over each driver in a QEMU guest (tests/kernel/guest.sh build bench;
# sourced there by guest_lib.sh), in rounds so that each kind meets the same moments of the
# machine: the 8250 driver with the receive trigger at 1 (root's flash sets it) and at its
# default (a dialout user's flash cannot set it without the udev rule), ftdi_sio, and a
# pseudo-terminal with the simulator in the guest. QEMU's UARTs send at once, whatever the baud
# rate, as the host's simulators answer at once: the guest's pty does the same (--baud 0), so
# what is left between them is what the driver adds.
zelkaro-programmer-sim --link /tmp/guest-pty --baud 0 --size 8192 >/tmp/guest-sim.out 2>&1 &
for _ in $(seq 50); do [ -e /tmp/guest-pty ] && break; sleep 0.1; done

# seconds KIND: one flash of /data/pace.bin; its seconds from the JSON, empty when it failed.
seconds() {
  local out
  case $1 in
    fixed) out=$(zelkaro-cli flash /data/pace.bin --port /dev/ttyS1 --json 2>/dev/null) ;;
    default) out=$(as_user "zelkaro-cli flash /data/pace.bin --port /dev/ttyS1 --json" 2>/dev/null) ;;
    usb) out=$(zelkaro-cli flash /data/pace.bin --port /dev/ttyUSB0 --json 2>/dev/null) ;;
    pty) out=$(zelkaro-cli flash /data/pace.bin --port /tmp/guest-pty --json 2>/dev/null) ;;
  esac
  echo "$out" | grep -q '"outcome":"ok"' || return 0
  echo "$out" | sed 's/.*"seconds":\([0-9.]*\).*/\1/'
}
bytes=$(wc -c </data/pace.bin)
rounds=3
for kind in fixed default usb pty; do eval "total_$kind=0"; eval "runs_$kind=0"; done
for round in $(seq $rounds); do
  for kind in pty fixed default usb; do
    s=$(seconds $kind)
    [ -n "$s" ] || { echo "@@bench $kind: round $round failed: $(cat /tmp/guest-sim.out)"; continue; }
    eval "total_$kind=\$(awk -v a=\$total_$kind -v b=$s 'BEGIN { print a + b }')"
    eval "runs_$kind=\$((runs_$kind + 1))"
  done
done
per_byte() { eval "awk -v t=\$total_$1 -v n=\$runs_$1 -v b=$bytes 'BEGIN { if (n) printf \"%.2f\", t / n / b * 1000; else print \"-\" }'"; }
pty=$(per_byte pty)
for kind in pty fixed default usb; do
  case $kind in
    pty) name="guest pty, simulator in the guest" ;;
    fixed) name="8250 (16550A), receive trigger 1 (Zelkaro's setting)" ;;
    default) name="8250 (16550A), receive trigger $(trigger ttyS1) (the driver's default)" ;;
    usb) name="ftdi_sio behind xHCI" ;;
  esac
  value=$(per_byte $kind)
  echo "@@bench $(printf '%-56s %6s ms a byte  %+6s ms against the pty  (%s x %s bytes)' "$name" "$value" \
    "$(awk -v a="$value" -v b="$pty" 'BEGIN { printf "%.2f", a - b }')" "$rounds" "$bytes")"
done
kill %1 2>/dev/null
