#include "serial_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <filesystem>
#include <fstream>

#include "platform/win_serial.h"
#endif

namespace {

// ttyS2 before ttyS10: the name without its trailing digits, then their value.
bool NaturalLess(const std::string& a, const std::string& b) {
  const auto split = [](const std::string& s) {
    std::size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    const std::string number = s.substr(digits);
    return std::pair(s.substr(0, digits), number.empty() || number.size() > 9 ? -1L : std::stol(number));
  };
  return split(a) < split(b);
}

}  // namespace

#ifdef _WIN32

std::vector<SerialDevice> ListSerialDevices() {
  std::vector<char> names(64 * 1024);
  const DWORD length = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
  std::vector<std::string> ports;
  for (DWORD i = 0; i < length && names[i] != '\0'; i += static_cast<DWORD>(std::strlen(&names[i])) + 1) {
    const std::string name = &names[i];
    if (name.size() > 3 && name.compare(0, 3, "COM") == 0 &&
        std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); }))
      ports.push_back(name);
  }
  for (const char* always : {"COM1", "COM2"})
    if (std::find(ports.begin(), ports.end(), always) == ports.end()) ports.push_back(always);
  std::sort(ports.begin(), ports.end(), NaturalLess);
  std::vector<SerialDevice> devices;
  for (const auto& port : ports) {
    char target[512];
    const DWORD got = QueryDosDeviceA(port.c_str(), target, sizeof target);
    devices.push_back({port, got > 0 ? std::string(target) : std::string(), ""});
  }
  return devices;
}

#else

namespace {

namespace fs = std::filesystem;

// /sys knows whether a UART is behind a ttyS node: type 0 is none. Kept when it cannot tell.
bool HasUart(const std::string& name) {
  std::ifstream type("/sys/class/tty/" + name + "/type");
  int value = -1;
  return !(type >> value) || value != 0;
}

std::vector<std::string> DevNames() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if ((name.starts_with("ttyS") && name.size() > 4 && HasUart(name)) || name.starts_with("ttyUSB") ||
        name.starts_with("ttyACM"))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), NaturalLess);
  return names;
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices() {
  std::vector<SerialDevice> devices;
  for (const char* port : {"COM1", "COM2"}) {
    const std::string variable = std::string("ZELKARO_") + port;
    const char* value = std::getenv(variable.c_str());
    devices.push_back({port, DevicePathForPort(port), value != nullptr && *value != '\0' ? variable : "default"});
  }
  for (const auto& name : DevNames()) devices.push_back({"/dev/" + name, "", ""});

  std::vector<SerialDevice> byId;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", error)) {
    std::error_code ignored;
    const fs::path target = fs::canonical(entry.path(), ignored);
    byId.push_back({entry.path().string(), ignored ? std::string() : target.string(), ""});
  }
  std::sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  devices.insert(devices.end(), byId.begin(), byId.end());
  return devices;
}

#endif
