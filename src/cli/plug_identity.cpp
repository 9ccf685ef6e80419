#include "plug_identity.h"

#include <algorithm>
#include <cctype>

#include "programming/usb_instance_id.h"

namespace {

// "USB" of "USB\VID_0403&PID_6001\A1B2C3", in upper case.
std::string Enumerator(const std::string& instanceId) {
  std::string bus = instanceId.substr(0, instanceId.find('\\'));
  std::transform(bus.begin(), bus.end(), bus.begin(), [](unsigned char c) { return std::toupper(c); });
  return bus;
}

}  // namespace

PlugIdentity IdentityOfInstanceChain(const std::vector<std::string>& chain) {
  PlugIdentity identity;
  for (const auto& id : chain) {
    const UsbInstanceId usb = ParseUsbInstanceId(id);
    // A USB driver's own bus (FTDIBUS) names the VID and PID the way USB does.
    if (Enumerator(id) == "USB" || !usb.VendorId.empty()) identity.Usb = true;
    if (identity.VendorId.empty() && !usb.VendorId.empty()) {
      identity.VendorId = usb.VendorId;
      identity.ProductId = usb.ProductId;
    }
    if (identity.Serial.empty()) identity.Serial = usb.Serial;
  }
  return identity;
}
