/*
 * Store fills a LoadedImage apart from the globals; AcceptImage then copies its bytes and highest
 * address into them, and UploadTotal derives the upload length from there.
 */
#include "image.h"

#include <algorithm>

ImageBytes ImageBuffer{};
std::uint16_t HighestAddress = 0;
std::int32_t FailedAddress = 0;
std::int32_t MismatchCount = 0;

bool LoadedImage::Store(std::uint32_t address, std::uint8_t b) {
  if (address >= ImageSize) return false;
  Bytes[address] = b;
  HighestAddress = std::max(HighestAddress, static_cast<std::uint16_t>(address));
  ++StoredCount;
  return true;
}

void AcceptImage(const LoadedImage& image) {
  ImageBuffer = image.Bytes;
  HighestAddress = image.HighestAddress;
}

// Never 0: before anything is loaded HighestAddress is 0, which gives 1.
std::uint32_t UploadTotal() { return std::min<std::uint32_t>(HighestAddress, ImageSize - 1) + 1; }
