// What tells one port from another: its identity, its description, its place in the list.
#include <algorithm>
#include <cctype>

#include "serial/com_port_name.h"
#include "serial_ports.h"

namespace {

constexpr std::string_view UsbPrefix = "usb:";

// The prefix decides the comparison: an identity starting with "usb:" is held against the serial
// number alone and never falls through to the names. The check for an empty Serial keeps a bare
// "usb:" from matching every port without one.
bool Means(const SerialPortInfo& port, const std::string& identity) {
  if (identity.starts_with(UsbPrefix)) return !port.Serial.empty() && identity.substr(UsbPrefix.size()) == port.Serial;
  if (!port.ById.empty() &&
      (identity == port.ById || identity == std::filesystem::path(port.ById).filename().string()))
    return true;
  return identity == port.Device || identity == port.Name;
}

}  // namespace

std::string PortIdentity(const SerialPortInfo& port) {
  if (!port.ById.empty()) return port.ById;
  if (!port.Serial.empty()) return std::string(UsbPrefix) + port.Serial;
  return port.Device;
}

std::vector<SerialPortInfo> FindListedPorts(const std::vector<SerialPortInfo>& ports, const std::string& identity) {
  std::vector<SerialPortInfo> found;
  // Without this an empty identity would equal any empty Device or Name.
  if (identity.empty()) return found;
  std::copy_if(ports.begin(), ports.end(), std::back_inserter(found),
               [&](const SerialPortInfo& port) { return Means(port, identity); });
  return found;
}

std::string PortOpenName(const SerialPortInfo& port) {
#ifdef _WIN32
  // When ComDevicePath gives nothing, the device name is passed on unchanged.
  if (const std::string path = ComDevicePath(port.Device); !path.empty()) return path;
  return port.Device;
#else
  return port.Device;
#endif
}

std::string PortDescription(const SerialPortInfo& port) {
  std::string text;
  // Empty parts are skipped and the comma goes in only before a later part, so no separator is
  // left dangling.
  const auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += ", ";
    text += part;
  };
  add(port.FriendlyName);
  // Manufacturer and Product appear only along with a vendor ID; a port without one shows neither.
  if (!port.VendorId.empty()) {
    std::string usb = "USB " + port.VendorId + ":" + port.ProductId;
    for (const std::string* name : {&port.Manufacturer, &port.Product})
      if (!name->empty()) usb += " " + *name;
    add(usb);
  }
  if (!port.Serial.empty()) add("serial " + port.Serial);
  if (!port.Driver.empty()) add("driver " + port.Driver);
  return text;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    std::size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    const std::string number = s.substr(digits);
    // "ttyS10" becomes ("ttyS", 10). A name without trailing digits gets -1 and so sorts before
    // the same name with 0. Nine digits at most keep stol within a 32-bit long, where it would
    // otherwise throw.
    return std::pair(s.substr(0, digits), number.empty() || number.size() > 9 ? -1L : std::stol(number));
  };
  return split(a) < split(b);
}
