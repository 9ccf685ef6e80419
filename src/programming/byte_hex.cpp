/*
 * Turns bytes and addresses into fixed-width hex, one half-byte at a time through a shared digit
 * table.
 */
#include "byte_hex.h"

namespace {
// v + 48 for 0…9, v + 55 for 10…15, by look-up.
constexpr char HexDigits[] = "0123456789ABCDEF";
}  // namespace

std::string ByteToHex(std::uint8_t b) { return {HexDigits[b >> 4], HexDigits[b & 0x0F]}; }

void AppendByteToHex(std::string& text, std::uint8_t b) {
  const char digits[] = {HexDigits[b >> 4], HexDigits[b & 0x0F]};
  // digits has no terminating zero, so its length is passed.
  text.append(digits, sizeof digits);
}

std::string AddressToHex(std::uint16_t address) {
  return ByteToHex(static_cast<std::uint8_t>(address >> 8)) + ByteToHex(static_cast<std::uint8_t>(address & 0xFF));
}
