// zelkaro-cli check against objcopy -I ihex -O binary on the same HEX files, whole processes
// paired run by run: a 5001-byte image, and 2 MB and 14 MB of records that overwrite one
// another inside the image, as a build that writes its sections again and again does.
// Usage: check_bench [zelkaro-cli to measure instead of the one built with it, e.g. main's]
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "hex_producers.h"
#include "hex_text.h"
#include "programming/byte_hex.h"
#include "programming/image.h"
#include "test_support.h"
#include "timing.h"

using namespace bench;
namespace fs = std::filesystem;

namespace {

// 16-byte data records at addresses running through the image again and again, then the end
// record, until the text holds at least bytes characters.
std::string OverwritingHex(std::size_t bytes) {
  const auto data = hex_producers::SeededBinary(16 * 4096, 23);
  std::string text;
  text.reserve(bytes + 64);
  for (std::size_t record = 0; text.size() < bytes; ++record) {
    const auto address = static_cast<std::uint16_t>(record * 16 % (ImageSize - 16));
    const std::uint8_t* chunk = &data[record % 4096 * 16];
    unsigned sum = 16 + (address >> 8) + (address & 0xFF);
    text += ":10" + AddressToHex(address) + "00";
    for (int i = 0; i < 16; ++i) {
      text += ByteToHex(chunk[i]);
      sum += chunk[i];
    }
    text += ByteToHex(static_cast<std::uint8_t>(-sum)) + "\n";
  }
  return text + ":00000001FF\n";
}

double RunMs(const std::vector<std::string>& argv) {
  test_process::Launch launch;
  launch.argv = argv;
  launch.out = test_process::Output::Discard;
  const auto start = Clock::now();
  test_process::ChildProcess child(launch);
  const auto code = child.WaitExitCode(std::chrono::minutes(1));
  const double ms = MsSince(start);
  if (code != 0) {
    std::fprintf(stderr, "check_bench: %s failed\n", test_process::CommandText(argv).c_str());
    std::exit(EXIT_FAILURE);
  }
  return ms;
}

const char* Cli = ZELKARO_CLI_PROGRAM;

bool Compare(const TempDir& dir, const std::string& what, const fs::path& hex, int runs, double target) {
  const std::string out = (dir.Path() / "objcopy.bin").string();
  const std::vector<std::string> ours{Cli, "check", hex.string()};
  const std::vector<std::string> peer{"objcopy", "-I", "ihex", "-O", "binary", hex.string(), out};
  RunMs(ours);  // both once, so that neither pays for a cold page cache
  RunMs(peer);
  std::vector<double> oursMs;
  std::vector<double> peerMs;
  for (int i = 0; i < runs; ++i) {  // alternating, so that load on the machine falls on both
    oursMs.push_back(RunMs(ours));
    peerMs.push_back(RunMs(peer));
  }
  const double a = Summarize(oursMs).median;
  const double b = Summarize(peerMs).median;
  return Row("zelkaro-cli check / objcopy, " + what, Format("%.2f / %.2f ms", a, b) + Format(" = %.2f", a / b),
             Format("<= %.2f", target), a / b <= target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) Cli = argv[1];
  TempDir dir;
  bool ok = true;
  const auto image = hex_producers::SeededBinary(ImageSize, 5001);
  ok &= Compare(dir, "5001-byte image (14 KB HEX)", dir.Write("image.hex", HexText(image)), 101, 1.1);
  ok &= Compare(dir, "2 MB HEX overwriting the image", dir.Write("2mb.hex", OverwritingHex(2'000'000)), 41, 1.0);
  ok &= Compare(dir, "14 MB HEX overwriting the image", dir.Write("14mb.hex", OverwritingHex(14'000'000)), 15, 1.0);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
