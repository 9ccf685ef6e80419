// Arbitrary bytes as a HEX file, loaded from memory. Every input must load or be refused, and
// a load that succeeds must leave an image and a dump the rest of the program can rely on.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programming/byte_source.h"
#include "programming/discard_log.h"
#include "programming/hex_loader.h"
#include "programming/image.h"
#include "programming/vector_log.h"

namespace {

// A record begins on a fresh page once the Log holds more than 260 lines, and adds at most two
// lines of its own (its first 16 bytes, then the rest).
constexpr int MaxLogLines = 262;

// The name refusals must give.
constexpr const char* FileName = "fuzz.hex";

[[noreturn]] __attribute__((format(printf, 1, 2))) void Fail(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("hex_loader_fuzz: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();  // libFuzzer reports it as a crash and saves the input
}

// The program's Log, checked while the dump writes it: it stays within a page and a record, and
// every byte replaces a line that is there (VectorLog would drop a stray one silently).
class CheckedLog : public VectorLog {
 public:
  void AddLine(std::string_view text) override {
    VectorLog::AddLine(text);
    if (Count() > MaxLogLines) Fail("the dump grew the Log to %d lines (at most %d)", Count(), MaxLogLines);
  }
  void SetLine(int n, std::string_view text) override {
    if (n < 0 || n >= Count()) Fail("the dump replaced line %d of a Log holding %d", n, Count());
    VectorLog::SetLine(n, text);
  }
};

struct Outcome {
  bool Loaded = false;
  std::string Refusal;
  LoadedImage Image;
  std::vector<std::string> Lines;
};

// One load into log and a fresh image. fill presets the image's bytes, so that comparing two
// loads tells stored bytes from untouched ones. A refusal comes back as LoadHexFile would throw
// it, without the cost of a throw; any exception escapes and ends the run as a crash.
Outcome LoadInto(Log& log, std::string_view bytes, std::uint8_t fill) {
  Outcome outcome;
  outcome.Image.Bytes.fill(fill);
  MemorySource input(FileName, bytes);
  if (auto refusal = TryLoadHexFile(input, log, outcome.Image))
    outcome.Refusal = std::move(*refusal);
  else
    outcome.Loaded = true;
  return outcome;
}

// As the window loads: into a Log holding one empty line.
Outcome Load(std::string_view bytes, std::uint8_t fill) {
  CheckedLog log;
  log.AddLine("");
  Outcome outcome = LoadInto(log, bytes, fill);
  outcome.Lines = std::move(log.Lines);
  return outcome;
}

// As zelkaro-cli check loads without --dump: the outcome must be the window's, bar the dump.
void CheckUnreadLoad(std::string_view bytes, const Outcome& shown) {
  DiscardLog log;
  const Outcome unread = LoadInto(log, bytes, 0x00);
  if (unread.Loaded != shown.Loaded || unread.Refusal != shown.Refusal)
    Fail("without a dump the load went otherwise (\"%s\" against \"%s\")", unread.Refusal.c_str(),
         shown.Refusal.c_str());
  if (unread.Image.Bytes != shown.Image.Bytes || unread.Image.HighestAddress != shown.Image.HighestAddress ||
      unread.Image.StoredCount != shown.Image.StoredCount ||
      unread.Image.EndRecordMissing != shown.Image.EndRecordMissing)
    Fail("without a dump the load left another image");
}

// "<file>, line <n>: <fault>", as the error box shows it.
void CheckRefusal(const std::string& refusal, const std::string& fileName) {
  const std::string prefix = fileName + ", line ";
  const std::size_t number = refusal.compare(0, prefix.size(), prefix) == 0 ? prefix.size() : refusal.size();
  std::size_t end = number;
  while (end < refusal.size() && refusal[end] >= '0' && refusal[end] <= '9') ++end;
  const bool lineNamed = end > number && refusal[number] != '0';
  const bool faultNamed = refusal.compare(end, 2, ": ") == 0 && refusal.size() > end + 2;
  if (!lineNamed || !faultNamed) Fail("refusal does not name the file, the line and the fault: \"%s\"", refusal.c_str());
}

// zeros and ones loaded the same file into images preset to 0x00 and 0xFF: an address holds the
// same byte in both exactly when the loader stored it.
void CheckImage(const LoadedImage& zeros, const LoadedImage& ones) {
  const unsigned highest = zeros.HighestAddress;
  if (highest >= ImageSize) Fail("HighestAddress %u lies beyond the %zu-byte image", highest, ImageSize);
  std::size_t storedAddresses = 0;
  for (std::size_t address = 0; address < ImageSize; ++address) {
    if (zeros.Bytes[address] != ones.Bytes[address]) continue;
    ++storedAddresses;
    if (address > highest) Fail("address %zu was stored, above HighestAddress %u", address, highest);
  }
  if (zeros.StoredCount > 0 && zeros.Bytes[highest] != ones.Bytes[highest])
    Fail("HighestAddress %u was never stored (StoredCount %zu)", highest, zeros.StoredCount);
  if (zeros.StoredCount == 0 && (storedAddresses != 0 || highest != 0))
    Fail("StoredCount is 0, yet %zu addresses were stored and HighestAddress is %u", storedAddresses, highest);
  if (storedAddresses > zeros.StoredCount)
    Fail("%zu addresses were stored, more than StoredCount %zu", storedAddresses, zeros.StoredCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Outcome zeros = Load(bytes, 0x00);
  CheckUnreadLoad(bytes, zeros);
  if (!zeros.Loaded) {
    CheckRefusal(zeros.Refusal, FileName);
    // A refused image is dropped, but a byte stored past its end has already overwritten memory.
    if (zeros.Image.HighestAddress >= ImageSize)
      Fail("a refused load stored at %u, beyond the %zu-byte image", zeros.Image.HighestAddress, ImageSize);
    return 0;
  }

  // Only an accepted file is loaded again: the second image tells stored bytes from untouched
  // ones, and, since the loader keeps no state between files, it must match the first in all else.
  const Outcome ones = Load(bytes, 0xFF);
  if (!ones.Loaded || ones.Lines != zeros.Lines || ones.Image.HighestAddress != zeros.Image.HighestAddress ||
      ones.Image.StoredCount != zeros.Image.StoredCount)
    Fail("a second load of the same file went otherwise (\"%s\")", ones.Refusal.c_str());
  CheckImage(zeros.Image, ones.Image);
  return 0;
}
