/*
 * Connects a test to a simulator that already runs on a COM port, and learns its state from the
 * trace file it writes. The constructor turns the options into a command line, looks up the port
 * listed for exactly that text, and notes how long the trace already is. Later questions read the
 * file afresh: Trace drops the older entries, while Chip and the run count replay the bytes
 * through ProgrammerProtocol. The two waits repeat such a question until it holds or time runs
 * out.
 */
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "programmer_protocol.h"
#include "sim_port.h"
#include "wire.h"

namespace {

// The options as the simulator's command line, in the order sim_ports.txt lists them.
std::string CommandLine(const SimOptions& o) {
  // PortFor compares this text character by character, so order, spacing and the left-out defaults
  // all matter. Baud 9600 with WrongEcho {3, 1} and the rest at default gives "--baud 9600
  // --wrong-echo 1,3", because the set iterates in ascending order.
  std::ostringstream line;
  line << "--baud " << o.Baud;
  if (o.Size != SimOptions{}.Size) line << " --size " << o.Size;
  if (o.Silent) line << " --silent";
  const auto list = [&](const char* option, const std::set<std::uint32_t>& addresses) {
    if (addresses.empty()) return;
    line << ' ' << option << ' ';
    for (auto it = addresses.begin(); it != addresses.end(); ++it) line << (it == addresses.begin() ? "" : ",") << *it;
  };
  list("--wrong-echo", o.WrongEcho);
  list("--no-echo", o.NoEcho);
  if (!o.LateEchoMs.empty()) {
    line << " --late-echo ";
    for (auto it = o.LateEchoMs.begin(); it != o.LateEchoMs.end(); ++it)
      line << (it == o.LateEchoMs.begin() ? "" : ",") << it->first << ':' << it->second;
  }
  // This tests whether a count is present, not its value, so a count of 0 is still written.
  if (o.HangupAfter) line << " --hangup-after " << *o.HangupAfter;
  if (o.UnplugAfter) line << " --unplug-after " << *o.UnplugAfter;
  if (o.LatencyMs != 0) line << " --latency " << o.LatencyMs;
  if (o.StalePairEchoMs != 0) line << " --stale-pair-echo " << o.StalePairEchoMs;
  // The cast makes the stream print a number, 0x81 as 129, where a byte type would come out as a
  // character.
  if (o.StuckBits != 0) line << " --stuck-bits " << static_cast<unsigned>(o.StuckBits);
  return line.str();
}

std::string SimFolder() {
  const char* folder = std::getenv("ZELKARO_SIM_DIR");
  if (folder == nullptr || *folder == '\0')
    throw std::runtime_error("ZELKARO_SIM_DIR is not set: run the Windows tests through scripts/test-windows");
  return folder;
}

// The COM port sim_ports.txt gives a simulator with exactly these options.
std::string PortFor(const std::string& options) {
  const std::string list = SimFolder() + "\\sim_ports.txt";
  std::ifstream in(list);
  if (!in) throw std::runtime_error("cannot read " + list);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first space divides the line, so the options keep their own: "COM4 --baud 0
    // --silent" yields port COM4 and options "--baud 0 --silent". The first matching line wins.
    const auto space = line.find(' ');
    if (space != std::string::npos && line.substr(space + 1) == options) return line.substr(0, space);
  }
  throw std::runtime_error("no simulator runs with \"" + options + "\": add it to tests/peer/sim_ports.txt");
}

std::vector<TraceEntry> ReadTrace(const std::string& path) {
  std::vector<TraceEntry> trace;
  for (const TraceLine& line : ReadTraceFile(path)) trace.push_back({line.Micros, line.Byte});
  return trace;
}

template <typename Condition>
bool PollUntil(std::chrono::milliseconds timeout, Condition holds) {
  // The condition is tested before the clock, so even a zero time-out gets one try. The steady
  // clock keeps the deadline clear of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

struct SimPort::Impl {
  // The whole trace replayed through the programmer's protocol: the chip and the runs it has
  // finished, the simulator's own state without asking it.
  struct Replay {
    std::vector<std::uint8_t> chip;
    // Counts the runs whose last byte came at or after traceStart.
    int runsSince = 0;
  };
  Replay Replayed() const {
    // Each call starts a new protocol object and feeds it the trace from byte 0, because the
    // chip's content depends on earlier tests' bytes too. Only the count is limited: with
    // traceStart 10, runs ending at bytes 9 and 14 give runsSince 1.
    ProgrammerProtocol protocol(options);
    Replay replay;
    const auto trace = ReadTrace(tracePath);
    for (std::size_t i = 0; i < trace.size(); ++i)
      if (protocol.Receive(trace[i].Byte).RunEnded && i >= traceStart) ++replay.runsSince;
    replay.chip = protocol.Chip();
    return replay;
  }

  SimOptions options;
  std::string port;
  std::string device;
  std::string mode;
  std::string tracePath;
  // Number of trace entries already in the file when this object was made.
  std::size_t traceStart = 0;
};

SimPort::SimPort(SimOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->port = PortFor(CommandLine(impl_->options));
  // Windows knows only COM1 to COM9 by their bare names; from COM10 on they need the device path.
  impl_->device = impl_->port.size() > 4 ? "\\\\.\\" + impl_->port : impl_->port;
  // For COM12 this gives "\\.\COM12:9600,N,8,1", for COM4 plain "COM4:9600,N,8,1".
  impl_->mode = impl_->device + ":9600,N,8,1";
  std::string lower = impl_->port;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Not "com2.trace": Windows takes any name "COMn.*" for the device itself.
  impl_->tracePath = SimFolder() + "\\trace-" + lower + ".txt";
  // Taken last, and through the same reader as the later calls, so it counts in the same unit as
  // their indexes.
  impl_->traceStart = ReadTrace(impl_->tracePath).size();
}

SimPort::~SimPort() = default;

const std::string& SimPort::Mode() const { return impl_->mode; }
std::string SimPort::Device() const { return impl_->device; }
std::vector<std::uint8_t> SimPort::Chip() const { return impl_->Replayed().chip; }

std::vector<TraceEntry> SimPort::Trace() const {
  auto trace = ReadTrace(impl_->tracePath);
  // The min keeps erase within the vector if the file now holds fewer entries than at the start.
  trace.erase(trace.begin(), trace.begin() + static_cast<std::ptrdiff_t>(std::min(impl_->traceStart, trace.size())));
  return trace;
}

bool SimPort::WaitForCompletedRuns(int runs, std::chrono::milliseconds timeout) const {
  // Each try reads and replays the whole file, so the cost grows with the trace.
  return PollUntil(timeout, [&] { return impl_->Replayed().runsSince >= runs; });
}

bool SimPort::WaitForReceived(std::size_t bytes, std::chrono::milliseconds timeout) const {
  return PollUntil(timeout, [&] { return Trace().size() >= bytes; });
}

bool SimPort::IsFree() const {
  // Share mode 0 asks for the port exclusively, so the open fails while another handle holds it.
  // Success is undone at once by closing the handle.
  const HANDLE h = CreateFileA(impl_->device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Reports that the line did not go, since nothing is pulled here.
bool SimPort::Unplug() { return false; }

std::string AbsentPortMode() { return "COM199:9600,N,8,1"; }
