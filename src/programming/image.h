// The host's copy of the chip's program memory and the protocol's command bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t ImageSize = 5001;  // addresses 0…5000

inline constexpr std::uint8_t CmdErase = 0xFF;
inline constexpr std::uint8_t CmdProgram = 0x01;
inline constexpr std::uint8_t CmdEnd = 0x00;

using ImageBytes = std::array<std::uint8_t, ImageSize>;

// The image the next upload sends: addresses 0…HighestAddress of ImageBuffer.
extern ImageBytes ImageBuffer;
extern std::uint16_t HighestAddress;
// After an upload: the address of the last byte whose answer did not match, and how many did
// not. FailedAddress alone cannot tell "none failed" from "only address 0 failed".
extern std::int32_t FailedAddress;
extern std::int32_t MismatchCount;

// What a loader read from one file. It becomes the image only when the whole file is accepted.
struct LoadedImage {
  ImageBytes Bytes{};
  std::uint16_t HighestAddress = 0;
  std::size_t StoredCount = 0;
  bool EndRecordMissing = false;  // a HEX file that stopped without its end record: often one cut short

  // False, storing nothing, when the address lies beyond the image.
  [[nodiscard]] bool Store(std::uint32_t address, std::uint8_t b);
};

void AcceptImage(const LoadedImage& image);

// How many bytes the next upload sends: HighestAddress + 1, within the image.
std::uint32_t UploadTotal();
