// An Intel HEX text of an image in 16-byte data records, for the load benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "programming/byte_hex.h"

namespace bench {

inline std::string HexText(const std::vector<std::uint8_t>& image) {
  std::string text;
  for (std::size_t at = 0; at < image.size(); at += 16) {
    const std::size_t n = std::min<std::size_t>(16, image.size() - at);
    unsigned sum = static_cast<unsigned>(n + (at >> 8) + (at & 0xFF));
    text += ":" + ByteToHex(static_cast<std::uint8_t>(n)) + AddressToHex(static_cast<std::uint16_t>(at)) + "00";
    for (std::size_t i = 0; i < n; ++i) {
      text += ByteToHex(image[at + i]);
      sum += image[at + i];
    }
    text += ByteToHex(static_cast<std::uint8_t>(-sum)) + "\n";
  }
  return text + ":00000001FF\n";
}

}  // namespace bench
