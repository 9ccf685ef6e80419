/*
 * Takes a device instance ID apart by text search alone. The vendor and product IDs are looked for
 * anywhere in an upper-cased copy, while the serial is cut from the original text so that its
 * letter case survives. A part that is not recognised stays an empty string.
 */
#include "usb_instance_id.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string HexAfter(const std::string& upper, const std::string& key) {
  const auto at = upper.find(key);
  // Four characters must follow the key, all hex digits: "VID_04G3" gives an empty string.
  if (at == std::string::npos || at + key.size() + 4 > upper.size()) return {};
  std::string hex = upper.substr(at + key.size(), 4);
  if (!std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) return {};
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
  return hex;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (const char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

}  // namespace

UsbInstanceId ParseUsbInstanceId(const std::string& instanceId) {
  UsbInstanceId id;
  const std::string upper = Upper(instanceId);
  id.VendorId = HexAfter(upper, "VID_");
  id.ProductId = HexAfter(upper, "PID_");
  const auto segments = Split(instanceId, '\\');
  if (segments.size() < 3 || id.VendorId.empty()) return id;
  const std::string bus = Upper(segments[0]);
  if (bus == "USB") {
    if (segments[2].find('&') == std::string::npos) id.Serial = segments[2];
  } else if (bus == "FTDIBUS") {
    const auto fields = Split(segments[1], '+');
    // Dropping the channel letter turns "A1B2C3A" into "A1B2C3"; a field of one character would
    // leave no serial.
    if (fields.size() == 3 && fields[2].size() > 1) id.Serial = fields[2].substr(0, fields[2].size() - 1);
  }
  return id;
}
