// zelkaro-cli check against objcopy -I ihex -O binary on the same HEX files, whole processes
// paired run by run: a 5001-byte image, and 2 MB and 14 MB of records that overwrite one
// another inside the image.
// Usage: check_bench [zelkaro-cli to measure instead of the one built with it, e.g. main's]
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "hex_producers.h"
#include "hex_text.h"
#include "programming/image.h"
#include "test_support.h"
#include "timing.h"

using namespace bench;
namespace fs = std::filesystem;

namespace {

// The image's records again and again, as a build that writes its sections over and over does,
// until the text holds at least bytes characters; then the end record.
std::string OverwritingHex(const std::vector<std::uint8_t>& image, std::size_t bytes) {
  const std::string endRecord = ":00000001FF\n";
  std::string pass = HexText(image);
  pass.resize(pass.size() - endRecord.size());
  std::string text;
  text.reserve(bytes + pass.size());
  while (text.size() < bytes) text += pass;
  return text + endRecord;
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
  // Alternating, and each first every other time, so that load on the machine and whatever the
  // one before leaves warm fall on both alike.
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) oursMs.push_back(RunMs(ours));
    peerMs.push_back(RunMs(peer));
    if (i % 2 != 0) oursMs.push_back(RunMs(ours));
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
  ok &= Compare(dir, "5001-byte image (14 KB HEX)", dir.Write("image.hex", HexText(image)), 301, 1.1);
  ok &= Compare(dir, "2 MB HEX overwriting the image", dir.Write("2mb.hex", OverwritingHex(image, 2'000'000)), 41, 1.0);
  ok &= Compare(dir, "14 MB HEX overwriting the image", dir.Write("14mb.hex", OverwritingHex(image, 14'000'000)), 15, 1.0);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
