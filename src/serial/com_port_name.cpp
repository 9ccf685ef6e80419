#include "com_port_name.h"

namespace {

constexpr std::string_view DeviceNamespace = "\\\\.\\";
constexpr int HighestPort = 255;

bool IsComPrefix(std::string_view text) {
  return text.size() >= 3 && (text[0] | 0x20) == 'c' && (text[1] | 0x20) == 'o' && (text[2] | 0x20) == 'm';
}

}  // namespace

std::optional<int> ComPortNumber(std::string_view name) {
  if (!IsComPrefix(name)) return std::nullopt;
  const std::string_view digits = name.substr(3);
  if (digits.empty() || digits.size() > 3 || digits[0] == '0') return std::nullopt;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number > HighestPort) return std::nullopt;
  return number;
}

std::string ComPortName(std::string_view name) {
  const auto number = ComPortNumber(name);
  return number ? "COM" + std::to_string(*number) : std::string();
}

std::string ComDevicePath(std::string_view name) {
  const std::string canonical = ComPortName(name);
  return canonical.empty() ? std::string() : std::string(DeviceNamespace) + canonical;
}

std::optional<int> ComDevicePathNumber(std::string_view path) {
  if (!path.starts_with(DeviceNamespace)) return std::nullopt;
  return ComPortNumber(path.substr(DeviceNamespace.size()));
}
