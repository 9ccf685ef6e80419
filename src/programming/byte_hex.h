#pragma once

#include <cstdint>
#include <string>

// Two upper-case hex digits, high half first.
std::string ByteToHex(std::uint8_t b);
// The same two digits at the end of text.
void AppendByteToHex(std::string& text, std::uint8_t b);
// Four hex digits: high byte, then low byte.
std::string AddressToHex(std::uint16_t address);
