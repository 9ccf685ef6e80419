// The read time-out on a silent line through the system's own serial calls: for Windows (run
// under wine by scripts/bench-windows), where the Linux bench's pseudo-terminal does not exist.
// Usage: read_timeout_bench MODE   (e.g. COM2:9600,N,8,1, a port whose far end never answers)
#include <cstdio>
#include <cstdlib>

#include "serial/precise_timing.h"
#include "serial/serial_link.h"
#include "timing.h"

using namespace SerialLink;
using namespace bench;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_timeout_bench MODE\n");
    return 2;
  }
  ClockStart();
  const PreciseTiming timing;  // as on a command's thread: on Windows the 1 ms timer resolution
  if (!PortOpen(argv[1])) {
    std::fprintf(stderr, "read_timeout_bench: %s: %s\n", argv[1], PortOpenFailure().c_str());
    return 1;
  }
  std::vector<double> ms;
  for (int i = 0; i < 300; ++i) {
    const auto start = Clock::now();
    if (PortReadByte() != -1) {
      std::fprintf(stderr, "read_timeout_bench: the line is not silent\n");
      return 1;
    }
    ms.push_back(MsSince(start));
  }
  PortClose();
  const auto s = Summarize(ms);
  const bool ok = Row("PortReadByte time-out, silent COM port", Format("median %.3f ms, p99 %.3f ms", s.median, s.p99),
                      "median 11.0 .. 11.5 ms", s.median >= 11.0 && s.median <= 11.5);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
