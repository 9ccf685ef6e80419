#include "byte_hex.h"

namespace {
char HexDigit(unsigned v) { return static_cast<char>(v <= 9 ? v + 48 : v + 55); }
}  // namespace

std::string ByteToHex(std::uint8_t b) { return {HexDigit(b >> 4), HexDigit(b & 0x0F)}; }

std::string AddressToHex(std::uint16_t address) {
  return ByteToHex(static_cast<std::uint8_t>(address >> 8)) + ByteToHex(static_cast<std::uint8_t>(address & 0xFF));
}
