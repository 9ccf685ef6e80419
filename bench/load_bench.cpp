// Loading a full 5001-byte image: a HEX file into a plain Log, and a binary file at the
// programmer's pace of 5 ms a byte.
#include <cstdlib>
#include <fstream>
#include <random>

#include "hex_text.h"
#include "programming/bin_loader.h"
#include "programming/input_file.h"
#include "programming/hex_loader.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "timing.h"

using namespace bench;

namespace {

std::filesystem::path WriteFile(const std::string& name, const std::string& content) {
  const auto path = std::filesystem::temp_directory_path() / name;
  // The temporary stream is destroyed at the end of its statement, so the file is flushed and
  // closed before the path goes back to a caller that opens it.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::vector<std::uint8_t> RandomImage() {
  // A fixed seed gives the same bytes on every run, so timings from different runs compare.
  std::mt19937 random(5001);
  std::vector<std::uint8_t> image(ImageSize);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  return image;
}

// The source, log and image are built before the clock starts and are new for each call, so a
// sample holds only the load itself.
template <typename Load>
double LoadMs(const std::filesystem::path& path, Load load) {
  InputFile file(path);
  VectorLog log;
  log.Lines = {""};
  LoadedImage image;
  const auto start = Clock::now();
  load(file, log, image);
  return MsSince(start);
}

}  // namespace

int main() {
  SerialLink::ClockStart();
  const auto image = RandomImage();
  bool ok = true;

  const auto hex = WriteFile("zelkaro-bench.hex", HexText(image));
  std::vector<double> hexMs;
  for (int i = 0; i < 200; ++i)
    hexMs.push_back(LoadMs(hex, [](ByteSource& file, Log& log, LoadedImage& image) { LoadHexFile(file, log, image); }));
  // With 200 samples the p99 is sorted element 197 (0.99 x 199, cut), so the two slowest loads do
  // not show in it.
  const auto s = Summarize(hexMs);
  ok &= Row("load + dump 5001-byte HEX (16-byte records), vector Log", Format("median %.3f ms, p99 %.3f ms", s.median, s.p99),
            "<= 1 ms", s.median <= 1.0);

  const auto bin = WriteFile("zelkaro-bench.bin", std::string(image.begin(), image.end()));
  // The floor is 5001 x 5 = 25005 ms, so the 1 % target leaves about 250 ms for all the rest.
  const double floor = ImageSize * 5.0;
  // Paced as the window paces its dump.
  const double binMs = LoadMs(bin, [](ByteSource& file, Log& log, LoadedImage& image) {
    LoadBinFile(file, log, image, LoadHooks{.PauseAfterByte = [] { SerialLink::ClockWaitMs(5); }});
  });
  ok &= Row("load 5001-byte binary (5 ms a byte)", Format("%.0f ms = %.4f x floor", binMs, binMs / floor),
            "<= 1.01 x 5001 x 5 ms", binMs / floor <= 1.01);

  std::filesystem::remove(hex);
  std::filesystem::remove(bin);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
