/*
 * Builds one row for each name the user can give as a port. ListSerialPorts supplies the ports the
 * system knows, and COM1 and COM2 are added whether or not a device is behind them. On Windows
 * they join the list only when missing from it, and the rows are then sorted. Elsewhere they come
 * first, resolved through MappedPort, and the listed ports follow under their device paths.
 */
#include "serial_devices.h"

#include <algorithm>
#include <cstdlib>

#include "serial/serial_link.h"
#ifndef _WIN32
#include "serial/device_permission.h"
#endif

namespace {

constexpr const char* FixedPorts[] = {"COM1", "COM2"};

#ifndef _WIN32
namespace fs = std::filesystem;

// Resolves symbolic links, so a link and the device node it points to compare equal. A path that
// cannot be resolved matches nothing.
bool SameDevice(const std::string& a, const std::string& b) {
  std::error_code errorA, errorB;
  const fs::path pathA = fs::weakly_canonical(a, errorA);
  const fs::path pathB = fs::weakly_canonical(b, errorB);
  return !errorA && !errorB && pathA == pathB;
}

// COM1 and COM2 name whatever device the environment (or the default) says, listed or not: a
// pseudo-terminal is no port sysfs knows.
SerialDevice MappedPort(const char* com, const std::vector<SerialPortInfo>& ports) {
  SerialDevice row;
  row.Port = com;
  const char* value = std::getenv((std::string("ZELKARO_") + com).c_str());
  // A variable that is set but empty counts as not set.
  row.MappedBy = value != nullptr && *value != '\0' ? std::string("ZELKARO_") + com : "default";
  const std::string device = SerialLink::PortDevice(com);
  const auto listed =
      std::find_if(ports.begin(), ports.end(), [&](const SerialPortInfo& p) { return SameDevice(p.Device, device); });
  // Takes over the listed port's USB details first; the lines below then put the mapped path, name
  // and permission facts over them, so their order matters.
  if (listed != ports.end()) row.Info = *listed;
  row.Info.Device = device;
  row.Info.Name = fs::path(device).filename().string();
  const PermissionFacts facts = ReadPermissionFacts(device);
  row.Present = facts.Exists;
  row.Info.MayOpen = facts.MayOpen;
  row.Info.AccessReason = PermissionReason(facts);
  return row;
}
#endif

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const SerialPortRoots& roots) {
  const std::vector<SerialPortInfo> ports = ListSerialPorts(roots);
  std::vector<SerialDevice> rows;
#ifdef _WIN32
  for (const auto& port : ports) rows.push_back({port.Name, "", true, port});
  for (const char* com : FixedPorts) {
    if (std::none_of(ports.begin(), ports.end(), [&](const SerialPortInfo& p) { return p.Name == com; }))
      rows.push_back({com, "", false, SerialPortInfo{com, com}});
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return NaturalLess(a.Port, b.Port); });
#else
  for (const char* com : FixedPorts) rows.push_back(MappedPort(com, ports));
  // A device that COM1 or COM2 maps to appears again here under its own path.
  for (const auto& port : ports) rows.push_back({port.Device, "", true, port});
#endif
  return rows;
}

