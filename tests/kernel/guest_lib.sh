# The guest's start (run as its init by busybox sh): the file systems, the USB modules, a
# dialout user, then the cases or the bench (/cases.sh), whose lines go to the console.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
mkdir -p /run/lock
chmod 1777 /run/lock /tmp
exec </dev/console >/dev/console 2>&1
echo "@@booted $(cut -d' ' -f1 /proc/uptime)"

for module in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio; do
  insmod /modules/$module.ko || echo "@@fail insmod $module"
done
for _ in $(seq 100); do [ -e /dev/ttyUSB0 ] && break; sleep 0.1; done

echo 'root:x:0:0:root:/:/bin/sh' >/etc/passwd
echo 'zk:x:1000:1000:dialout user:/tmp:/bin/sh' >>/etc/passwd
printf 'root:x:0:\ndialout:x:20:zk\nzk:x:1000:\n' >/etc/group
# The devices as Debian's udev leaves them: the dialout group may read and write them.
chgrp dialout /dev/ttyS1 /dev/ttyUSB0
chmod 660 /dev/ttyS1 /dev/ttyUSB0
export HOME=/tmp

ok() { echo "@@ok $*"; }
fail() { echo "@@fail $*"; }
# check NAME COMMAND...: ok when the command succeeds.
check() {
  local name=$1
  shift
  if "$@"; then ok "$name"; else fail "$name"; fi
}
host() { echo "@@host $*"; }
as_user() { su zk -s /bin/sh -c "$*"; }
now_ms() { awk '{ printf "%d\n", $1 * 1000 }' /proc/uptime; }
trigger() { cat /sys/class/tty/$1/rx_trig_bytes; }

. /cases.sh

echo "@@done"
sync
echo "@@off"
poweroff -f
