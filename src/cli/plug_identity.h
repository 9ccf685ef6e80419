// What a Windows port's Plug and Play device and the devices above it tell station --on-plug:
// whether it is behind USB, and the adapter's USB identity. Read from instance IDs alone.
#pragma once

#include <string>
#include <vector>

struct PlugIdentity {
  bool Usb = false;       // a USB device is on the way up (not a built-in UART: ACPI\PNP0501)
  std::string VendorId;   // lower-case hex, as the port list gives it
  std::string ProductId;
  std::string Serial;
};

// chain: the instance IDs of the port's device, then its parent's, and so on up. A function of
// a composite device ("USB\VID_2E8A&PID_000A&MI_00\6&…") has no serial of its own: the USB
// device above it has.
PlugIdentity IdentityOfInstanceChain(const std::vector<std::string>& chain);
