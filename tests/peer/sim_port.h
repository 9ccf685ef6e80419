// The programmer simulator at the far end of a port, the seam that lets one test table run on
// both systems. On Linux it is an in-process simulator on a pseudo-terminal, reached as COM2; on
// Windows it is the zelkaro-programmer-sim that scripts/test-windows started for these options
// (tests/peer/sim_ports.txt) on a COM port, read back through its trace file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "programmer_sim.h"

class SimPort {
 public:
  explicit SimPort(SimOptions options);
  ~SimPort();
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;

  // The port mode text that opens this port, e.g. "COM2:9600,N,8,1".
  const std::string& Mode() const;
  // The port's name, the part of Mode() before the ':'.
  std::string Device() const;
  std::vector<std::uint8_t> Chip() const;
  // The bytes received since this object was made.
  std::vector<TraceEntry> Trace() const;
  bool WaitForCompletedRuns(int runs, std::chrono::milliseconds timeout) const;
  bool WaitForReceived(std::size_t bytes, std::chrono::milliseconds timeout) const;
  // No handle holds the port any more (on Windows only as far as the system enforces it).
  bool IsFree() const;
  // The device disappears now, as with a pulled cable; true once it has. False on Windows,
  // where the simulator runs in its own process.
  bool Unplug();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A mode text whose device does not exist.
std::string AbsentPortMode();
