// A simulated programmer: a thread serving the master side of a pseudo-terminal, so the tool
// can open the slave side as its serial port. It speaks the programmer's byte protocol, keeps
// the chip's contents, models the wire time and can be told to misbehave.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct SimOptions {
  std::size_t Size = 8192;  // chip bytes
  unsigned Baud = 9600;     // 10 bits a byte at Baud; 0 = instant
  std::string DumpPath;     // after each run, the chip's bytes (written atomically)
  std::string TracePath;    // one line per received byte: "<microseconds since start> <hex byte>"
  bool Silent = false;      // programs but never answers
  std::set<std::uint32_t> WrongEcho;            // run addresses answered with a wrong byte (programmed anyway)
  std::set<std::uint32_t> NoEcho;               // run addresses programmed but not answered
  // --wrong-echo and --no-echo only in the first N runs (a board that flashes on a retry).
  std::optional<std::uint64_t> FaultyRuns;
  std::map<std::uint32_t, double> LateEchoMs;   // run address -> answer that much later
  std::optional<std::uint64_t> HangupAfter;     // after N programmed bytes close the line
  // After N programmed bytes, 2 ms after the last of their answers, the device disappears (a
  // pulled cable); 0: at the first byte it gets.
  std::optional<std::uint64_t> UnplugAfter;
  double LatencyMs = 0;  // answers held until the next tick of this length, as a USB adapter's timer
  // The answer to a pair whose data byte came 100 ms or more after its program byte (one an
  // earlier run left unfinished) that much later.
  double StalePairEchoMs = 0;
  std::uint8_t StuckBits = 0;                   // bits that never clear: cell = (old & d) | (old & StuckBits)
};

struct TraceEntry {
  std::uint64_t Micros;  // when the byte arrived, since the simulator was made
  std::uint8_t Byte;
};

class ProgrammerSim {
 public:
  // Opens the pseudo-terminal and starts serving; throws std::runtime_error.
  explicit ProgrammerSim(SimOptions options = {});
  ~ProgrammerSim();
  ProgrammerSim(const ProgrammerSim&) = delete;
  ProgrammerSim& operator=(const ProgrammerSim&) = delete;

  const std::string& SlavePath() const;
  std::vector<std::uint8_t> Chip() const;
  std::vector<TraceEntry> Trace() const;
  int CompletedRuns() const;  // end bytes handled
  bool HungUp() const;
  // The device disappears now, as with a pulled cable: the host's next call on the port fails.
  void Unplug();
  // Readable (an eventfd) once the line has been hung up, for callers that poll.
  int HangUpNotifyFd() const;

  // Block until the condition holds or the time-out passes; true when it holds.
  bool WaitForCompletedRuns(int runs, std::chrono::milliseconds timeout) const;
  bool WaitForReceived(std::size_t bytes, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
