// One Intel HEX record: its text checked and decoded, apart from where its bytes land.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class HexRecordType : std::uint8_t {
  Data = 0x00,
  EndOfFile = 0x01,
  ExtendedSegmentAddress = 0x02,
  StartSegmentAddress = 0x03,
  ExtendedLinearAddress = 0x04,
  StartLinearAddress = 0x05,
};

// ':' + count, address, type, up to 255 data bytes and the checksum, two digits each.
inline constexpr std::size_t MaxHexRecordChars = 1 + 2 * (1 + 2 + 1 + 255 + 1);

struct HexRecord {
  std::uint8_t Count = 0;
  std::uint16_t Address = 0;
  HexRecordType Type = HexRecordType::Data;
  std::array<std::uint8_t, 255> Data{};
};

// The value of a hex digit of either case, or -1 for any other character.
int HexDigitValue(char c);

// Checks one record: its text without the line end and without trailing blanks. Returns the
// fault as the user should read it, or nothing when the record is sound and stored in record.
std::optional<std::string> ParseHexRecord(std::string_view text, HexRecord& record);
