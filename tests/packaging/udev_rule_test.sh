#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package's udev rule, read by the udev that is installed. `parses`: udevadm verify where
# udev has it (253 and later), and on every udev the rule file read by `udevadm test` without a
# complaint. The other cases run `udevadm test` on a USB-serial port made up in a private sysfs,
# with the system's own rules: the tty of an FTDI cable (its own USB device, hub or not) must
# reach logind's uaccess (the tag, and 73-seat-late.rules running the uaccess builtin), other
# adapters must not, also behind a hub with the FTDI vendor id.
# Everything happens in a user and mount namespace of its own, over private /sys, /dev and /run,
# so nothing of the machine's devices is read or changed.
# Usage: udev_rule_test.sh CASE RULE_FILE     (exit 77: skipped, with the reason)
set -euo pipefail

case_name="$1"
rule="$(realpath "$2")"

# shellcheck source=tests/packaging/test_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/test_lib.sh"

command -v udevadm >/dev/null || skip "udevadm is not installed (Debian package udev)"
unshare --user --map-root-user --mount true 2>/dev/null ||
  skip "cannot make a user and mount namespace here (unshare -rm), which udevadm test needs"

# Inside the namespace: fresh /sys, /dev and /run; the rule as the only file of
# /etc/udev/rules.d; and, if a vendor is given, one USB-serial port
# /sys/devices/.../1-1:1.0/ttyUSB0/tty/ttyUSB0 of that USB vendor served by that driver,
# plugged straight into the computer or, with a hub's vendor, into a hub 1-1 as device 1-1.2.
# Prints udevadm test's output for that tty (or for a device with no rules of interest).
# shellcheck disable=SC2016
readonly kInNamespace='
set -euo pipefail
rule="$1" vendor="$2" driver="$3" hub="$4" ours="$5"
mount -t tmpfs none /sys
mount -t tmpfs none /dev
mount -t tmpfs none /run
# Where the package is installed on this machine, its copy of the rule plays no part: the file
# under test is the only rule of ours (an empty file over the installed one).
: >/run/dovra-masked
for dir in /usr/local/lib/udev/rules.d /usr/lib/udev/rules.d /lib/udev/rules.d; do
  [ ! -f "$dir/$ours" ] || mount --bind /run/dovra-masked "$dir/$ours"
done
mkdir -p /run/dovra-rules
[ -z "$rule" ] || cp "$rule" /run/dovra-rules/
mount --bind /run/dovra-rules /etc/udev/rules.d
if [ -z "$vendor" ]; then
  mkdir -p /sys/devices/system/cpu/cpu0 /sys/bus/cpu
  : >/sys/devices/system/cpu/cpu0/uevent
  ln -s /sys/bus/cpu /sys/devices/system/cpu/cpu0/subsystem
  exec udevadm test --action=add /sys/devices/system/cpu/cpu0
fi
mkdir -p /sys/bus/usb/drivers/usb /sys/bus/usb/drivers/hub "/sys/bus/usb/drivers/$driver" \
  "/sys/bus/usb-serial/drivers/$driver" /sys/class/tty
# usb_device DIR VENDOR PRODUCT NUMBER: a USB device as usb_id reads it.
usb_device() {
  mkdir -p "$1"
  printf "MAJOR=189\nMINOR=%s\nDEVNAME=bus/usb/001/00%s\nDEVTYPE=usb_device\nDRIVER=usb\n" \
    "$4" "$4" >"$1/uevent"
  echo "$2" >"$1/idVendor"
  echo "$3" >"$1/idProduct"
  echo 0600 >"$1/bcdDevice"
  echo "A600XYZ$4" >"$1/serial"
  echo "Maker $2" >"$1/manufacturer"
  echo "Device $3" >"$1/product"
  ln -s /sys/bus/usb "$1/subsystem"
  ln -s /sys/bus/usb/drivers/usb "$1/driver"
}
usb=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1
if [ -n "$hub" ]; then
  usb_device "$usb" "$hub" 2112 2
  usb="$usb/1-1.2"
fi
usb_device "$usb" "$vendor" 6001 3
interface="$usb/$(basename "$usb"):1.0"
port="$interface/ttyUSB0"
tty="$port/tty/ttyUSB0"
mkdir -p "$tty"
printf "DEVTYPE=usb_interface\nDRIVER=%s\nINTERFACE=255/255/255\n" "$driver" >"$interface/uevent"
echo 00 >"$interface/bInterfaceNumber"
echo ff >"$interface/bInterfaceClass"
echo ff >"$interface/bInterfaceSubClass"
echo ff >"$interface/bInterfaceProtocol"
ln -s /sys/bus/usb "$interface/subsystem"
ln -s "/sys/bus/usb/drivers/$driver" "$interface/driver"
printf "DRIVER=%s\n" "$driver" >"$port/uevent"
echo 0 >"$port/port_number"
ln -s /sys/bus/usb-serial "$port/subsystem"
ln -s "/sys/bus/usb-serial/drivers/$driver" "$port/driver"
printf "MAJOR=188\nMINOR=0\nDEVNAME=ttyUSB0\n" >"$tty/uevent"
echo 188:0 >"$tty/dev"
ln -s /sys/class/tty "$tty/subsystem"
exec udevadm test --action=add "$tty"
'

# udev_test RULE VENDOR DRIVER [HUB_VENDOR]: udevadm test's output (RULE may be empty: no rule
# of ours).
udev_test() {
  SYSTEMD_DEVICE_VERIFY_SYSFS=0 unshare --user --map-root-user --mount --propagation private \
    bash -c "$kInNamespace" udev-test "$1" "$2" "$3" "${4:-}" "$(basename "$rule")" 2>&1
}

# Whether the tty of udevadm test's output gets the user's access: the tag, and logind's rule
# applying it (which happens only if the tag was set before 73-seat-late.rules).
gets_uaccess() {
  grep -q -E '^TAGS=.*:uaccess:' <<<"$1" && grep -q -x "run: 'uaccess'" <<<"$1"
}

# A cable: vendor, driver, the vendor of the hub it is plugged into (- for none), whether the
# user at the computer may open it.
check_cable() {
  local vendor="$1" driver="$2" hub="${3#-}" expected="$4" out where
  out="$(udev_test "$rule" "$vendor" "$driver" "$hub")"
  grep -q '^SUBSYSTEM=tty$' <<<"$out" || fail "udevadm test did not see the made-up tty: $out"
  where="vendor $vendor with $driver${hub:+ behind a hub of vendor $hub}"
  if gets_uaccess "$out"; then
    [ "$expected" = yes ] || fail "$where gets the user's access: $out"
  else
    [ "$expected" = no ] || fail "$where does not get the user's access: $out"
  fi
  echo "$where: user's access $expected"
}

case "$case_name" in
  parses)
    name="$(basename "$rule")"
    [[ "$name" < "73-seat-late.rules" ]] || fail "$name sorts after 73-seat-late.rules"
    if udevadm verify --help >/dev/null 2>&1; then
      udevadm verify --resolve-names=never "$rule" || fail "udevadm verify rejects $name"
      echo "udevadm verify: $name is well formed"
    else
      echo "udevadm $(udevadm --version) has no verify; reading the rule with udevadm test"
    fi
    out="$(udev_test "$rule" "" "")"
    grep -q -x "Reading rules file: /etc/udev/rules.d/$name" <<<"$out" ||
      fail "udevadm test did not read $name: $out"
    if grep -E "^/etc/udev/rules\.d/$name:[0-9]+" <<<"$out"; then
      fail "udevadm complains about $name (above)"
    fi
    echo "udevadm test reads $name without a complaint"
    ;;
  ftdi_cable)
    check_cable 0403 ftdi_sio - yes
    check_cable 0403 ftdi_sio 05e3 yes  # behind another maker's hub
    # The same cable without the rule: the access is the rule's doing, not the system's.
    out="$(udev_test "" 0403 ftdi_sio)"
    ! gets_uaccess "$out" || fail "without the rule the cable gets the user's access already"
    ;;
  other_adapters)
    check_cable 067b pl2303 - no             # a Prolific adapter
    check_cable 0403 usbserial_generic - no  # an FTDI vendor id, another driver
    check_cable 1a86 ftdi_sio - no           # another maker's id that ftdi_sio serves
    check_cable 1a86 ftdi_sio 0403 no        # the same, behind a hub with an FTDI vendor id
    ;;
  *)
    echo "no case $case_name" >&2
    exit 2
    ;;
esac
