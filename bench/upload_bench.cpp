// A full 5001-byte upload against the simulator, as a ratio to the protocol's floor; and the
// same upload run from the window, whose GUI thread repaints the dump and the progress
// meanwhile: its pace must stay that of the direct upload, and the GUI thread must not stall.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "programmer_sim.h"
#include "programming/upload.h"
#include "serial/serial_link.h"
#include "timing.h"

#ifdef ZELKARO_BENCH_WINDOW
#include <QApplication>

#include "fonts.h"
#include "window_flash.h"
#endif

using namespace SerialLink;
using namespace bench;

namespace {

std::vector<std::uint8_t> RandomImage() {
  std::mt19937 random(5001);
  std::vector<std::uint8_t> bytes(ImageSize);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

void LoadImage(const std::vector<std::uint8_t>& bytes) {
  LoadedImage image;
  for (std::uint32_t a = 0; a < bytes.size(); ++a) static_cast<void>(image.Store(a, bytes[a]));
  AcceptImage(image);
}

// Wall time of one upload, from the first program pair to the end byte.
double UploadMs(ProgrammerSim& sim) {
  setenv("ZELKARO_COM2", sim.SlavePath().c_str(), 1);
  PortOpen(Com2Mode);
  PortWriteByte(CmdErase);
  ClockWaitMs(20);
  const auto start = Clock::now();
  UploadImage();
  const double ms = MsSince(start);
  PortClose();
  return ms;
}

}  // namespace

int main(int argc, char* argv[]) {
  ClockStart();
  const auto bytes = RandomImage();
  LoadImage(bytes);
  bool ok = true;
  const double floor = ImageSize * PairFloorMs;
  ProgrammerSim direct(SimOptions{.Baud = 9600});
  {
    const double ms = UploadMs(direct);
    ok &= Row("upload 5001 bytes, simulator --baud 9600", Format("%.0f ms = %.4f x floor", ms, ms / floor),
              "<= 1.02 x 5001 x 8.125 ms", ms / floor <= 1.02) &&
          MismatchCount == 0;
  }
  {
    ProgrammerSim sim(SimOptions{.Baud = 9600, .Silent = true});
    const double silentFloor = ImageSize * (11.0 + 5.0);
    const double ms = UploadMs(sim);
    ok &= Row("upload 5001 bytes, simulator --silent", Format("%.0f ms = %.4f x floor", ms, ms / silentFloor),
              "<= 1.02 x 5001 x 16 ms", ms / silentFloor <= 1.02);
  }
#ifdef ZELKARO_BENCH_WINDOW
  {
    QApplication app(argc, argv);
    InstallFontSubstitutions();
    const auto file = std::filesystem::temp_directory_path() / "zelkaro-upload-bench.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    ProgrammerSim sim(SimOptions{.Baud = 9600});
    const WindowFlashTimes window = FlashBinThroughTheWindow(sim, file);
    std::filesystem::remove(file);
    // The direct upload once more, so the window's run sits between two direct ones and a
    // drift of the machine's load over the minutes does not count against either.
    ProgrammerSim after(SimOptions{.Baud = 9600});
    LoadImage(bytes);
    static_cast<void>(UploadMs(after));
    // All as the programmer received them. The median time from one pair to the next is the
    // host's pace per byte; unlike the total it does not move with a few stalls that other
    // programs on the machine cause in either run.
    const UploadTiming before = UploadTimingInTrace(direct);
    const UploadTiming later = UploadTimingInTrace(after);
    const double directMedian = (before.MedianPairMs + later.MedianPairMs) / 2;
    const double change = (window.Upload.MedianPairMs / directMedian - 1) * 100;
    // Totals, for reading: on a shared machine they move by a few per cent between runs of the
    // same code, so the target is kept on the median above; a mismatch still fails the row.
    ok &= Row("upload from the window, total (info) vs direct before, after",
              Format("%.4f vs %.4f", window.Upload.TotalMs / floor, before.TotalMs / floor) +
                  Format(", %.4f x floor", later.TotalMs / floor),
              "info; all echoed back", window.AllEchoedBack);
    ok &= Row("per byte: median pair, window vs direct before+after",
              Format("%.4f vs %.4f x floor", window.Upload.MedianPairMs / PairFloorMs, directMedian / PairFloorMs) +
                  Format(", %+.2f %%", change),
              "within 0.5 %", std::abs(change) <= 0.5);
    Row("per byte: 99th percentile pair, window vs direct before, after",
        Format("%.2f vs %.2f", window.Upload.P99PairMs, before.P99PairMs) + Format(", %.2f ms", later.P99PairMs),
        "(for reading the totals)", true);
    ok &= Row("GUI thread's longest stall, Flash bin 5001 bytes", Format("%.1f ms", window.LongestStallMs),
              "<= 50 ms", window.LongestStallMs <= 50);
  }
#else
  static_cast<void>(argc);
  static_cast<void>(argv);
#endif
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
