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

// 16 bytes a line, each line led by its first byte's address. Writes nothing to a Log nobody reads.
class BinDump {
 public:
  explicit BinDump(Log& log) : log_(log), keeps_(log.KeepsLines()) {
    if (keeps_) log_.SetLine(lineIndex_, line_);
  }

  void Byte(std::uint8_t b) {
    if (!keeps_) return;
    line_ += ' ';
    AppendByteToHex(line_, b);
    log_.SetLine(lineIndex_, line_);
  }

  // After each byte: the address of the next one starts a line at every 16th.
  void Reached(std::uint16_t address) {
    if (!keeps_ || address % BytesPerLine != 0) return;
    if (log_.Count() > LogPageLines) log_.Clear();
    line_ = AddressToHex(address) + " ";
    log_.AddLine(line_);
    lineIndex_ = log_.Count() - 1;
  }

 private:
  Log& log_;
  const bool keeps_;
  std::string line_ = "0000 ";
  int lineIndex_ = 0;
};

}  // namespace

void LoadBinFile(ByteSource& file, Log& log, LoadedImage& image, const LoadHooks& hooks) {
  const std::vector<std::uint8_t> bytes = ReadWhole(file);

  BinDump dump(log);
  std::uint16_t address = 0;
  for (const std::uint8_t b : bytes) {
    hooks.StopIfAsked();
    dump.Byte(b);
    static_cast<void>(image.Store(address, b));  // ReadWhole keeps every address inside the image
    if (hooks.PauseAfterByte) hooks.PauseAfterByte();
    ++address;
    if (hooks.Progress) hooks.Progress(address, bytes.size());
    dump.Reached(address);
  }
}
