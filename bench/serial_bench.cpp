// The read time-out on a silent line, and one program-and-echo round trip (the clock's waits:
// wait_bench).
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "programmer_sim.h"
#include "serial/serial_link.h"
#include "timing.h"

using namespace SerialLink;
using namespace bench;

namespace {

bool SilentReadTimeout() {
  int master = -1, slave = -1;
  char name[256] = {};
  // Nothing writes to the master end, so each PortReadByte below waits out its whole time-out.
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  setenv("ZELKARO_COM2", name, 1);
  PortOpen(Com2Mode);
  std::vector<double> ms;
  for (int i = 0; i < 300; ++i) {
    const auto start = Clock::now();
    PortReadByte();
    ms.push_back(MsSince(start));
  }
  PortClose();
  close(slave);
  // The master has to outlast the reads: closing it hangs up the slave, and a read would then
  // return at once.
  close(master);
  // With 300 samples p99 is sorted index 296 (0.99 x 299, truncated), so the three slowest don't
  // show.
  const auto s = Summarize(ms);
  return Row("PortReadByte time-out, silent pseudo-terminal", Format("median %.3f ms, p99 %.3f ms", s.median, s.p99),
             "median 11.0 .. 11.5 ms", s.median >= 11.0 && s.median <= 11.5);
}

bool RoundTrip() {
  // At 9600 baud the three bytes alone take 3.125 ms, far above the 100 us target, so this run
  // can't use that pace.
  ProgrammerSim sim(SimOptions{.Baud = 0});
  setenv("ZELKARO_COM2", sim.SlavePath().c_str(), 1);
  PortOpen(Com2Mode);
  PortWriteByte(0xFF);
  std::vector<double> us;
  for (int i = 0; i < 4000; ++i) {
    const auto start = Clock::now();
    PortWriteByte(0x01);
    PortWriteByte(0xFF);  // leaves an erased cell as it is, so every answer matches
    PortReadByte();
    us.push_back(MsSince(start) * 1000.0);
  }
  PortWriteByte(0x00);
  PortClose();
  const auto s = Summarize(us);
  return Row("program-and-echo round trip, simulator --baud 0", Format("median %.1f us, p99 %.1f us", s.median, s.p99),
             "median <= 100 us", s.median <= 100);
}

}  // namespace

int main() {
  ClockStart();
  bool ok = SilentReadTimeout();
  // &= doesn't short-circuit, so this row is printed even after a miss above.
  ok &= RoundTrip();
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
