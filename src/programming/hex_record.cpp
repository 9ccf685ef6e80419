#include "hex_record.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
  return text;
}

// Printable characters as they are, the rest (blanks included) by their code.
std::string Describe(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code > 0x20 && code < 0x7F) return std::string("'") + c + "'";
  return Hex2(code);
}

std::uint8_t ByteAt(std::string_view text, std::size_t i) {
  return static_cast<std::uint8_t>(HexDigitValue(text[i]) * 16 + HexDigitValue(text[i + 1]));
}

// The first character in [from, to) that is not a hex digit, as a fault.
std::optional<std::string> NonHexFault(std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (HexDigitValue(text[i]) >= 0) continue;
    const std::string column = std::to_string(i + 1);
    if (text[i] == '\0') return "NUL byte at column " + column;
    return "character " + Describe(text[i]) + " at column " + column + " is not a hex digit";
  }
  return std::nullopt;
}

// The byte count each type must carry; data records carry any.
std::optional<std::uint8_t> RequiredCount(HexRecordType type) {
  switch (type) {
    case HexRecordType::Data:
      return std::nullopt;
    case HexRecordType::EndOfFile:
      return 0;
    case HexRecordType::ExtendedSegmentAddress:
    case HexRecordType::ExtendedLinearAddress:
      return 2;
    case HexRecordType::StartSegmentAddress:
    case HexRecordType::StartLinearAddress:
      return 4;
  }
  return std::nullopt;
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> ParseHexRecord(std::string_view text, HexRecord& record) {
  if (text.empty()) return "empty record";
  if (text[0] != ':') return "record does not start with ':' (found " + Describe(text[0]) + ")";

  const std::size_t countEnd = std::min<std::size_t>(text.size(), 3);
  if (auto fault = NonHexFault(text, 1, countEnd)) return fault;
  if (text.size() < 3) return "record ends before its byte count";

  const std::uint8_t count = ByteAt(text, 1);
  const std::size_t expected = 1 + 2 * (1 + 2 + 1 + std::size_t{count} + 1);
  if (auto fault = NonHexFault(text, 3, std::min(text.size(), expected))) return fault;
  if (text.size() < expected)
    return "record is shorter than its byte count says (" + std::to_string(count) + " data bytes need " +
           std::to_string(expected) + " characters, found " + std::to_string(text.size()) + ")";
  if (text.size() > expected) return "characters after the checksum, from column " + std::to_string(expected + 1);

  unsigned sum = 0;
  for (std::size_t i = 1; i + 2 < expected; i += 2) sum += ByteAt(text, i);
  const std::uint8_t stated = ByteAt(text, expected - 2);
  const auto computed = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  if (stated != computed)
    return "checksum mismatch (record says " + Hex2(stated) + ", computed " + Hex2(computed) + ")";

  const std::uint8_t type = ByteAt(text, 7);
  if (type > static_cast<std::uint8_t>(HexRecordType::StartLinearAddress)) return "unknown record type " + Hex2(type);
  record.Type = static_cast<HexRecordType>(type);
  if (const auto required = RequiredCount(record.Type); required && *required != count)
    return "record type " + Hex2(type) + " needs a byte count of " + std::to_string(*required) + ", not " +
           std::to_string(count);

  record.Count = count;
  record.Address = static_cast<std::uint16_t>(ByteAt(text, 3) << 8 | ByteAt(text, 5));
  for (std::size_t k = 0; k < count; ++k) record.Data[k] = ByteAt(text, 9 + 2 * k);
  return std::nullopt;
}
