// The upload over a link as people have it: a USB adapter that holds every answer for its 16 ms
// latency timer, as a ratio to the floor that timer sets; and what an upload costs the machine,
// as the share of a core its thread uses.
#include <sys/resource.h>

#include <cstdlib>
#include <random>

#include "programmer_sim.h"
#include "programming/upload.h"
#include "serial/serial_link.h"
#include "timing.h"

using namespace SerialLink;
using namespace bench;

namespace {

void LoadRandomImage() {
  std::mt19937 random(5001);
  LoadedImage image;
  for (std::uint32_t a = 0; a < ImageSize; ++a) static_cast<void>(image.Store(a, static_cast<std::uint8_t>(random())));
  AcceptImage(image);
}

double ThreadCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Upload {
  double WallMs;
  double CpuMs;  // of this thread alone: the simulator serves from its own
  UploadReport Report;
};

Upload UploadTo(ProgrammerSim& sim) {
  setenv("ZELKARO_COM2", sim.SlavePath().c_str(), 1);
  PortOpen(Com2Mode);
  PortWriteByte(CmdErase);
  ClockWaitMs(20);
  const double cpu = ThreadCpuMs();
  const auto start = Clock::now();
  Upload upload;
  upload.Report = UploadImage();
  upload.WallMs = MsSince(start);
  upload.CpuMs = ThreadCpuMs() - cpu;
  PortClose();
  return upload;
}

}  // namespace

int main() {
  ClockStart();
  LoadRandomImage();
  bool ok = true;
  {
    // Each answer leaves at the adapter's next tick; pause and wire fit inside one tick, so the
    // pace is one byte a tick.
    constexpr double TickMs = 16;
    ProgrammerSim sim(SimOptions{.Baud = 9600, .LatencyMs = TickMs});
    const Upload upload = UploadTo(sim);
    const double floor = ImageSize * std::max(TickMs, PairFloorMs);
    ok &= Row("upload 5001 bytes, simulator --latency 16", Format("%.4f x floor, %.0f failed", upload.WallMs / floor,
                                                                   static_cast<double>(upload.Report.Failed.size())),
              "0 failed, <= 1.05 x 5001 x 16 ms", upload.Report.Failed.empty() && upload.WallMs / floor <= 1.05);
    Row("  of which answered late (after the 11 ms read time-out)", Format("%.0f", upload.Report.Late), "(info)", true);
  }
  {
    ProgrammerSim sim(SimOptions{.Baud = 9600});
    const Upload upload = UploadTo(sim);
    const double share = upload.CpuMs / upload.WallMs * 100;
    ok &= Row("CPU of one port's upload thread, simulator --baud 9600", Format("%.1f %% of a core", share),
              "<= 15 %", share <= 15 && upload.Report.Failed.empty());
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
