// A full 5001-byte upload against the simulator, as a ratio to the protocol's floor.
#include <cstdlib>
#include <random>

#include "programmer_sim.h"
#include "programming/image.h"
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

int main() {
  ClockStart();
  LoadRandomImage();
  bool ok = true;
  {
    ProgrammerSim sim(SimOptions{.Baud = 9600});
    const double byteMs = 10.0 / 9600 * 1000;
    const double floor = ImageSize * (5.0 + 3 * byteMs);
    const double ms = UploadMs(sim);
    ok &= Row("upload 5001 bytes, simulator --baud 9600", Format("%.0f ms = %.4f x floor", ms, ms / floor),
              "<= 1.02 x 5001 x 8.125 ms", ms / floor <= 1.02) &&
          MismatchCount == 0;
  }
  {
    ProgrammerSim sim(SimOptions{.Baud = 9600, .Silent = true});
    const double floor = ImageSize * (11.0 + 5.0);
    const double ms = UploadMs(sim);
    ok &= Row("upload 5001 bytes, simulator --silent", Format("%.0f ms = %.4f x floor", ms, ms / floor),
              "<= 1.02 x 5001 x 16 ms", ms / floor <= 1.02);
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
