#include "bin_loader.h"

#include <string>
#include <vector>

#include "byte_hex.h"
#include "load_error.h"

namespace {

constexpr int BytesPerLine = 16;

[[noreturn]] void RefuseSize(const ByteSource& file, std::uint64_t size) {
  throw LoadError(file.Name() + ": " + std::to_string(size) + " bytes do not fit the " +
                  std::to_string(ImageSize) + "-byte image");
}

std::vector<std::uint8_t> ReadWhole(ByteSource& file) {
  if (file.Size() > ImageSize) RefuseSize(file, file.Size());
  // One byte of room beyond the image shows a file that grew after it was opened.
  std::vector<std::uint8_t> bytes(ImageSize + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t n = file.Read(bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  if (got > ImageSize) RefuseSize(file, got);
  bytes.resize(got);
  return bytes;
}

}  // namespace

void LoadBinFile(ByteSource& file, Log& log, LoadedImage& image, const LoadHooks& hooks) {
  const std::vector<std::uint8_t> bytes = ReadWhole(file);

  std::uint16_t address = 0;
  int lineIndex = 0;
  std::string line = "0000 ";
  log.SetLine(lineIndex, line);
  for (const std::uint8_t b : bytes) {
    hooks.StopIfAsked();
    line += ' ';
    line += ByteToHex(b);
    log.SetLine(lineIndex, line);
    static_cast<void>(image.Store(address, b));  // ReadWhole keeps every address inside the image
    if (hooks.PauseAfterByte) hooks.PauseAfterByte();
    ++address;
    if (hooks.Progress) hooks.Progress(address, bytes.size());
    if (address % BytesPerLine == 0) {
      if (log.Count() > LogPageLines) log.Clear();
      line = AddressToHex(address) + " ";
      log.AddLine(line);
      lineIndex = log.Count() - 1;
    }
  }
}
