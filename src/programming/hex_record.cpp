#include "hex_record.h"

#include <algorithm>
#include <array>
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

// The fault for the character at i, which is not a hex digit.
std::string NonHexFault(std::string_view text, std::size_t i) {
  const std::string column = std::to_string(i + 1);
  if (text[i] == '\0') return "NUL byte at column " + column;
  return "character " + Describe(text[i]) + " at column " + column + " is not a hex digit";
}

// Decodes the digit pairs of text[from, to) into bytes, from bytes[(from - 1) / 2] on, and adds
// them to sum; from is odd, the first digit of a pair. A lone last digit is only checked. Each
// digit is looked at once; the first that is not a hex digit is the fault.
std::optional<std::string> DecodePairs(std::string_view text, std::size_t from, std::size_t to, std::uint8_t* bytes,
                                       unsigned& sum) {
  std::size_t i = from;
  for (; i + 1 < to; i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if ((high | low) < 0) return NonHexFault(text, high < 0 ? i : i + 1);
    const auto byte = static_cast<std::uint8_t>(high << 4 | low);
    bytes[(i - 1) / 2] = byte;
    sum += byte;
  }
  if (i < to && HexDigitValue(text[i]) < 0) return NonHexFault(text, i);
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
  static constexpr auto values = [] {
    std::array<std::int8_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
      const auto c = static_cast<char>(code);
      table[code] = c >= '0' && c <= '9'   ? static_cast<std::int8_t>(c - '0')
                    : c >= 'A' && c <= 'F' ? static_cast<std::int8_t>(c - 'A' + 10)
                    : c >= 'a' && c <= 'f' ? static_cast<std::int8_t>(c - 'a' + 10)
                                           : std::int8_t{-1};
    }
    return table;
  }();
  return values[static_cast<unsigned char>(c)];
}

std::optional<std::string> ParseHexRecord(std::string_view text, HexRecord& record) {
  if (text.empty()) return "empty record";
  if (text[0] != ':') return "record does not start with ':' (found " + Describe(text[0]) + ")";

  // Count, address, type, data and checksum as bytes, in the order they stand.
  std::array<std::uint8_t, (MaxHexRecordChars - 1) / 2> bytes;
  unsigned sum = 0;  // of every byte, the checksum's included: a sound record sums to 0 mod 256
  if (auto fault = DecodePairs(text, 1, std::min<std::size_t>(text.size(), 3), bytes.data(), sum)) return fault;
  if (text.size() < 3) return "record ends before its byte count";

  const std::uint8_t count = bytes[0];
  const std::size_t expected = 1 + 2 * (1 + 2 + 1 + std::size_t{count} + 1);
  if (auto fault = DecodePairs(text, 3, std::min(text.size(), expected), bytes.data(), sum)) return fault;
  if (text.size() < expected)
    return "record is shorter than its byte count says (" + std::to_string(count) + " data bytes need " +
           std::to_string(expected) + " characters, found " + std::to_string(text.size()) + ")";
  if (text.size() > expected) return "characters after the checksum, from column " + std::to_string(expected + 1);

  const std::uint8_t stated = bytes[4 + std::size_t{count}];
  const auto computed = static_cast<std::uint8_t>(0x100 - ((sum - stated) & 0xFF));
  if (stated != computed)
    return "checksum mismatch (record says " + Hex2(stated) + ", computed " + Hex2(computed) + ")";

  const std::uint8_t type = bytes[3];
  if (type > static_cast<std::uint8_t>(HexRecordType::StartLinearAddress)) return "unknown record type " + Hex2(type);
  record.Type = static_cast<HexRecordType>(type);
  if (const auto required = RequiredCount(record.Type); required && *required != count)
    return "record type " + Hex2(type) + " needs a byte count of " + std::to_string(*required) + ", not " +
           std::to_string(count);

  record.Count = count;
  record.Address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
  std::copy_n(bytes.begin() + 4, count, record.Data.begin());
  return std::nullopt;
}
