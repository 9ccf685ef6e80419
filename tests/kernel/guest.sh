#!/usr/bin/env bash
# Runs the built zelkaro-cli in a QEMU guest on Debian's own kernel, over the real serial
# drivers: a 16550 on the 8250 driver (guest /dev/ttyS1) and an FTDI adapter on ftdi_sio
# behind xHCI (guest /dev/ttyUSB0), each wired to a simulated programmer on the host.
# Usage: tests/kernel/guest.sh BUILD_DIR cases|bench
#   cases  the checks of tests/kernel/guest_cases.sh; fails unless every one passed
#   bench  the pace of each driver, paired in one run (bench/kernel_guest_pace.sh)
# The kernel package is fetched with apt-get download into BUILD_DIR/kernel-guest once and
# unpacked there; nothing touches /boot. Everything else lives in a temporary folder that is
# removed, and every process started here is ended by its PID on every way out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
mode=$2
case "$mode" in cases | bench) ;; *) echo "usage: $0 BUILD_DIR cases|bench" >&2; exit 2 ;; esac

say() { echo "kernel-guest: $*" >&2; }
die() { say "$*"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zelkaro-guest.XXXXXX")
pids=()
# Ends a process of ours: TERM, and KILL if it is still there after 5 s (a guest hung in KVM).
stop_pid() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  local pid
  for pid in "${pids[@]}"; do stop_pid "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for tool in qemu-system-x86_64 busybox cpio apt-get dpkg-deb srec_cat; do
  command -v "$tool" >/dev/null || die "$tool is missing: scripts/install-deps kernel"
done
cli=$build/zelkaro-cli
sim=$build/zelkaro-programmer-sim
[ -x "$cli" ] && [ -x "$sim" ] || die "build zelkaro-cli and zelkaro-programmer-sim in $build first"

# --- Debian's kernel, from its package -----------------------------------------------------
kernel_cache=$build/kernel-guest
fetch_kernel() {
  local package
  package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
  [ -n "$package" ] || die "apt knows no linux-image-amd64 (run apt-get update)"
  if [ ! -f "$kernel_cache/$package/done" ]; then
    say "fetching $package"
    rm -rf "$kernel_cache/$package"
    mkdir -p "$kernel_cache/$package"
    (cd "$kernel_cache/$package" && apt-get download -q "$package" >/dev/null 2>&1) ||
      die "apt-get download $package failed"
    dpkg-deb -x "$kernel_cache/$package"/*.deb "$kernel_cache/$package/root"
    rm -f "$kernel_cache/$package"/*.deb
    touch "$kernel_cache/$package/done"
  fi
  kernel_root=$kernel_cache/$package/root
  vmlinuz=$(ls "$kernel_root"/boot/vmlinuz-*)
  modules=$(ls -d "$kernel_root"/lib/modules/*)
}
fetch_kernel

# --- the guest's file system -----------------------------------------------------------------
root=$work/root
mkdir -p "$root"/{bin,sbin,dev,proc,sys,run,tmp,etc,lib64,data,modules,usr/lib/x86_64-linux-gnu}
cp "$(command -v busybox)" "$root/bin/busybox"
# The programs with the libraries they link, where the loader looks for them.
for program in "$cli" "$sim"; do
  cp "$program" "$root/bin/"
  for lib in $(ldd "$program" | awk '/=> \// { print $3 } /^\t\/lib64/ { print $1 }'); do
    case "$lib" in
      /lib64/*) cp -L "$lib" "$root/lib64/" ;;
      *) cp -L "$lib" "$root/usr/lib/x86_64-linux-gnu/" ;;
    esac
  done
done
ln -s usr/lib "$root/lib"
for module in common/usb-common core/usbcore host/xhci-hcd host/xhci-pci serial/usbserial serial/ftdi_sio; do
  cp "$modules/kernel/drivers/usb/$module.ko" "$root/modules/"
done
if [ "$mode" = cases ]; then cp "$here/guest_cases.sh" "$root/cases.sh"; else cp "$here/../../bench/kernel_guest_pace.sh" "$root/cases.sh"; fi
cp "$here/guest_lib.sh" "$root/lib.sh"
cp "$here/../../packaging/udev/60-zelkaro-rx-trigger.rules" "$root/data/"
cat >"$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
exec /bin/sh /lib.sh
EOF
chmod +x "$root/init"
head -c 64 /dev/urandom >"$root/data/tiny.bin"  # a board of the station, flashed in a second
# Images with every byte value (00, 0A, 0D, 11, 13, FF among them), bin and hex.
every_byte=$work/every-byte.bin
for value in $(seq 0 255); do printf "\\$(printf %03o "$value")"; done >"$every_byte"
for image in small:600 pace:1000 long:3000; do
  { cat "$every_byte"; head -c $((${image#*:} - 256)) /dev/urandom; } >"$root/data/${image%:*}.bin"
done
srec_cat "$root/data/small.bin" -binary -o "$root/data/small.hex" -intel -line-length=44
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.gz"

# --- the programmers on the host ----------------------------------------------------------
# sim NAME: a simulator on a pseudo-terminal; its pty is $work/NAME.pty, its PID in pids.
start_sim() {
  local name=$1
  "$sim" --link "$work/$name.pty" --baud 0 --size 8192 --dump "$work/$name.dump" >"$work/$name.out" 2>&1 &
  pids+=($!)
  eval "sim_pid_$name=$!"
  for _ in $(seq 100); do [ -e "$work/$name.pty" ] && break; sleep 0.05; done
  [ -e "$work/$name.pty" ] || die "the simulator for $name did not start: $(cat "$work/$name.out")"
  # QEMU sets a host tty's output processing on when it opens it; a newline must stay one byte.
  stty -F "$(readlink -f "$work/$name.pty")" -onlcr
}
start_sim uart
start_sim usb
start_sim plug  # the adapter the guest asks to be plugged in and out

# --- the guest -------------------------------------------------------------------------------
console=$work/console
# run_guest ACCEL: QEMU in the background, its PID in qemu_pid.
run_guest() {
  local accel=(-accel tcg)
  [ "$1" = kvm ] && accel=(-accel kvm -cpu host)
  : >"$console"
  qemu-system-x86_64 "${accel[@]}" -m 512 -smp 1 -nodefaults -display none -no-reboot \
    -kernel "$vmlinuz" -initrd "$work/initrd.gz" -append "console=ttyS0 quiet loglevel=1 panic=-1" \
    -chardev file,id=console,path="$console" -serial chardev:console \
    -chardev serial,id=uart,path="$(readlink -f "$work/uart.pty")" -device isa-serial,chardev=uart,index=1 \
    -device qemu-xhci \
    -chardev serial,id=usb,path="$(readlink -f "$work/usb.pty")" -device usb-serial,chardev=usb,serial=ZK29USB \
    -chardev serial,id=plug,path="$(readlink -f "$work/plug.pty")" \
    -chardev pipe,id=monitor,path="$work/monitor" -mon chardev=monitor,mode=readline \
    >"$work/qemu.out" 2>&1 &
  qemu_pid=$!
  pids+=("$qemu_pid")
}
# QEMU's monitor on two FIFOs, which QEMU opens for reading and writing: its answers are
# drained into a file, and each command is one write.
rm -f "$work/monitor.in" "$work/monitor.out"
mkfifo "$work/monitor.in" "$work/monitor.out"
monitor() { echo "$*" >"$work/monitor.in"; }
# wait_for PATTERN SECONDS: true once the console holds a line matching it.
wait_for() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    grep -q "$1" "$console" 2>/dev/null && return 0
    kill -0 "$qemu_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
end_guest() { stop_pid "$qemu_pid"; }

started=$SECONDS
accel=tcg
# A nested /dev/kvm may hang the kernel right after it is unpacked: a boot marker or TCG.
if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
  run_guest kvm
  if wait_for '^@@booted' 15; then
    accel=kvm
  else
    say "no boot under KVM within 15 s; falling back to TCG"
    end_guest
  fi
fi
if [ "$accel" = tcg ]; then
  run_guest tcg
  if ! wait_for '^@@booted' 60; then
    why="did not boot within 60 s under TCG"
    kill -0 "$qemu_pid" 2>/dev/null || why="stopped before it booted"
    die "the guest $why; it printed: $(tail -c 2000 "$console"; cat "$work/qemu.out")"
  fi
fi
say "booted under $accel in $((SECONDS - started)) s"
cat "$work/monitor.out" >"$work/monitor.log" &
pids+=($!)

# The guest asks the host for what only the host can do: read a pty's line settings (QEMU
# copies the guest port's to it) or end a simulator, as a pulled cable or a dead programmer.
served=0
host_log=$work/host.log
: >"$host_log"
serve() {
  local lines request
  mapfile -t lines < <(grep -a '^@@host ' "$console" || true)
  while [ "$served" -lt "${#lines[@]}" ]; do
    request=${lines[$served]#@@host }
    request=${request%$'\r'}
    served=$((served + 1))
    case "$request" in
      stty\ *) echo "stty ${request#stty } $(stty -a -F "$(readlink -f "$work/${request#stty }.pty")" 2>&1 | tr '\n' ' ')" >>"$host_log" ;;
      chip\ *)
        # chip NAME IMAGE: the simulator's chip starts with the image (written when a run ends).
        local name image verdict=differs
        read -r name image <<<"${request#chip }"
        for _ in $(seq 20); do
          cmp -s -n "$(stat -c %s "$root/data/$image")" "$work/$name.dump" "$root/data/$image" && verdict=same && break
          sleep 0.1
        done
        echo "chip $name $image $verdict" >>"$host_log"
        ;;
      # plug / unplug: a USB serial adapter on the xHCI bus comes and goes, as a cable does.
      plug) monitor "device_add usb-serial,id=plugged,chardev=plug,serial=ZK32PLUG"; echo "plugged" >>"$host_log" ;;
      unplug) monitor "device_del plugged"; echo "unplugged" >>"$host_log" ;;
      kill\ *)
        local var=sim_pid_${request#kill }
        kill "${!var}" 2>/dev/null || true
        echo "killed ${request#kill }" >>"$host_log"
        ;;
      *) echo "unknown request $request" >>"$host_log" ;;
    esac
  done
}
deadline=$((SECONDS + 600))
while ! grep -aq '^@@done' "$console"; do
  serve
  if ! kill -0 "$qemu_pid" 2>/dev/null; then
    die "the guest ended before it was done; it printed: $(tail -c 3000 "$console")"
  fi
  [ $SECONDS -lt $deadline ] || die "the guest was not done within 600 s; it printed: $(tail -c 3000 "$console")"
  sleep 0.1
done
serve
wait_for '^@@off' 10 || true
end_guest
elapsed=$((SECONDS - started))

if [ "$mode" = bench ]; then
  grep -a '^@@bench ' "$console" | sed 's/^@@bench //; s/\r$//'
  echo "kernel guest ($accel): $elapsed s"
  exit 0
fi

# --- what the host saw ----------------------------------------------------------------------
failed=0
host_check() {  # name condition-text
  if eval "$2"; then echo "@@ok host: $1"; else echo "@@fail host: $1"; fi >>"$console"
}
# During the flashes the ports ran at 9600 8N1 without flow control (QEMU gives the guest
# port's settings to its pty).
for port in uart usb; do
  host_check "$port at 9600 8N1 without flow control during the flash" \
    "grep -q '^stty $port speed 9600 baud' '$host_log' && grep '^stty $port' '$host_log' | grep -q -- '-parenb' &&
     grep '^stty $port' '$host_log' | grep -q -- '-cstopb' && grep '^stty $port' '$host_log' | grep -q -- 'cs8' &&
     grep '^stty $port' '$host_log' | grep -q -- '-crtscts' && grep '^stty $port' '$host_log' | grep -q -- '-ixon'"
done
while read -r _ name image verdict; do
  host_check "after flashing $image over $name the chip holds the file" "[ $verdict = same ]"
done < <(grep '^chip ' "$host_log")

grep -a '^@@' "$console" | sed 's/\r$//' | grep -v '^@@host\|^@@booted\|^@@done\|^@@off' | sed 's/^@@//'
grep -aq '^@@fail host' "$console" && sed 's/^/  host: /' "$host_log"
passed=$(grep -ac '^@@ok ' "$console" || true)
failed=$(grep -ac '^@@fail ' "$console" || true)
echo "kernel guest ($accel, $elapsed s): $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
