// The Linux list: /sys/class/tty for the ports and what is behind them, /dev/serial/by-id for
// the names udev gives USB adapters.
#include <algorithm>
#include <fstream>

#include "serial/device_permission.h"
#include "serial_ports.h"

namespace {

namespace fs = std::filesystem;

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// sysfs keeps a ttyS node for every possible UART; type 0 says none is there.
bool HasUart(const fs::path& tty) {
  const std::string type = ReadLine(tty / "type");
  return type.empty() || type != "0";
}

bool Below(const fs::path& dir, const fs::path& root) {
  const auto [end, _] = std::mismatch(root.begin(), root.end(), dir.begin(), dir.end());
  return end == root.end() && dir != root;
}

// The first driver up from the port's device that is not the serial core's own "port"/"ctrl"
// layer, e.g. ftdi_sio, cdc_acm or the UART's "serial".
std::string DriverOf(fs::path dir, const fs::path& sys) {
  for (; Below(dir, sys); dir = dir.parent_path()) {
    std::error_code error;
    const fs::path driver = fs::canonical(dir / "driver", error);
    if (error) continue;
    if (driver.parent_path().parent_path().filename() != "serial-base") return driver.filename().string();
  }
  return {};
}

void ReadUsb(fs::path dir, const fs::path& sys, SerialPortInfo& port) {
  for (; Below(dir, sys); dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor")) continue;
    port.VendorId = ReadLine(dir / "idVendor");
    port.ProductId = ReadLine(dir / "idProduct");
    port.Manufacturer = ReadLine(dir / "manufacturer");
    port.Product = ReadLine(dir / "product");
    port.Serial = ReadLine(dir / "serial");
    return;
  }
}

// by-id link name → the tty it points at ("../../ttyUSB0").
std::vector<std::pair<std::string, fs::path>> ByIdLinks(const fs::path& dev) {
  std::vector<std::pair<std::string, fs::path>> links;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dev / "serial" / "by-id", error)) {
    std::error_code unreadable;
    const fs::path target = fs::read_symlink(entry.path(), unreadable);
    if (!unreadable) links.emplace_back(target.filename().string(), entry.path());
  }
  std::sort(links.begin(), links.end());
  return links;
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts(const SerialPortRoots& roots) {
  std::error_code error;
  const fs::path sys = fs::weakly_canonical(roots.Sys, error);
  const auto byId = ByIdLinks(roots.Dev);
  std::vector<SerialPortInfo> ports;
  for (const auto& entry : fs::directory_iterator(roots.Sys / "class" / "tty", error)) {
    const std::string name = entry.path().filename().string();
    std::error_code missing;
    const fs::path device = fs::canonical(entry.path() / "device", missing);
    if (missing || (name.starts_with("ttyS") && !HasUart(entry.path()))) continue;  // virtual ttys have no device
    SerialPortInfo port;
    port.Device = (roots.Dev / name).string();
    port.Name = name;
    const auto link = std::find_if(byId.begin(), byId.end(), [&](const auto& l) { return l.first == name; });
    if (link != byId.end()) port.ById = link->second.string();
    port.Driver = DriverOf(device, sys);
    ReadUsb(device, sys, port);
    const PermissionFacts facts = ReadPermissionFacts(port.Device);
    port.MayOpen = facts.MayOpen;
    port.AccessReason = facts.Exists ? PermissionReason(facts) : "no such device";
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return NaturalLess(a.Name, b.Name); });
  return ports;
}
