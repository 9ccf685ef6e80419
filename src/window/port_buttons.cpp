#include "port_buttons.h"

#include <algorithm>
#include <filesystem>

#include "programming/port_selection.h"

namespace {

constexpr const char* LineSettings = ":9600,N,8,1";

const char* DefaultName(int button) { return button == 1 ? "COM1" : "COM2"; }

// The identity as the port's own name where the list has no port for it: the by-id or device
// path's last part, or "usb:SERIAL" as it is.
std::string ShortName(const std::string& identity) {
  if (identity.find('/') == std::string::npos) return identity;
  return std::filesystem::path(identity).filename().string();
}

// Where an unplugged port's open is sent so that it fails as a missing device's does: a path
// it names itself, or a name in the device folder that no device has.
std::string UnpluggedDevice(const std::string& identity) {
#ifdef _WIN32
  return "\\\\.\\" + identity;
#else
  return identity.starts_with('/') ? identity : "/dev/" + identity;
#endif
}

// A port is chosen by its identity unless another listed port shares it (two ports of one
// multi-port adapter with one USB serial): then by its device, which tells them apart.
std::string ChoiceFor(const SerialPortInfo& port, const std::vector<SerialPortInfo>& listed) {
  const std::string identity = PortIdentity(port);
  return FindListedPorts(listed, identity).size() > 1 ? port.Device : identity;
}

// What the list knows of a port beyond its device: its description, and why it may not open.
std::string Details(const SerialPortInfo& port) {
  std::string text = PortDescription(port);
  if (!port.MayOpen && !port.AccessReason.empty()) text += (text.empty() ? "" : "; ") + port.AccessReason;
  return text;
}

std::string Described(const SerialPortInfo& port) {
  const std::string details = Details(port);
  return details.empty() ? port.Device : port.Device + ": " + details;
}

// A menu line: the port's name, then what else is known; a device named as the port itself (as
// on Windows, "COM5") is not said twice.
std::string MenuText(const SerialPortInfo& port) {
  const std::string rest = port.Device == port.Name ? Details(port) : Described(port);
  return rest.empty() ? port.Name : port.Name + " - " + rest;
}

}  // namespace

PortTarget TargetOf(int button, const std::string& identity, const std::vector<SerialPortInfo>& listed) {
  if (identity.empty()) return {DefaultName(button), PortSelection::PortMode(button), true, ""};
  const auto found = FindListedPorts(listed, identity);
  if (found.empty())
    return {ShortName(identity), UnpluggedDevice(identity) + LineSettings, false, identity + " is not plugged in"};
  const SerialPortInfo& port = found.front();
  return {port.Name, PortOpenName(port) + LineSettings, true, Described(port)};
}

std::vector<PortMenuEntry> PortMenuOf(int button, const std::string& identity,
                                      const std::vector<SerialPortInfo>& listed) {
  std::vector<PortMenuEntry> menu{{std::string(DefaultName(button)) + " (default)", "", identity.empty()}};
  bool shown = identity.empty();
  const auto found = FindListedPorts(listed, identity);
  for (const SerialPortInfo& port : listed) {
    const bool checked = !found.empty() && port.Device == found.front().Device;
    shown |= checked;
    menu.push_back({MenuText(port), ChoiceFor(port, listed), checked});
  }
  if (!shown) menu.push_back({ShortName(identity) + " (not plugged in)", identity, true});
  return menu;
}
