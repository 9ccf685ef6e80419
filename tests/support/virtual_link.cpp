#include "virtual_link.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "serial/serial_link.h"

namespace {

struct Line {
  VirtualLink::Peer* peer = nullptr;
  double now = 0;
  double jitterMs = 0;
  std::mt19937_64 random;
  std::multimap<double, std::uint8_t> incoming;  // by arrival, in the order delivered
  bool open = false;
  int readMs = 11;
} line;

// A call that waited returns this much after its moment: a busy machine's late wake-up.
void WakeUp() {
  if (line.jitterMs > 0) line.now += std::uniform_real_distribution<double>(0, line.jitterMs)(line.random);
}

// A system call's own cost: time moves on, by a microsecond.
void Call() { line.now += 0.001; }

bool Arrived() { return !line.incoming.empty() && line.incoming.begin()->first <= line.now; }

int TakeFirst() {
  const int byte = line.incoming.begin()->second;
  line.incoming.erase(line.incoming.begin());
  return byte;
}

// The first byte that arrives within ms, the call returning then; -1 after ms.
int ReadWithin(double ms) {
  Call();
  if (!line.open) return -1;
  if (Arrived()) return TakeFirst();
  const double deadline = line.now + ms;
  if (!line.incoming.empty() && line.incoming.begin()->first <= deadline) {
    line.now = line.incoming.begin()->first;
    WakeUp();
    return TakeFirst();
  }
  line.now = deadline;
  WakeUp();
  return -1;
}

}  // namespace

namespace VirtualLink {

void Attach(Peer* peer, double wakeJitterMs, std::uint64_t seed) {
  line = Line{};
  line.peer = peer;
  line.jitterMs = wakeJitterMs;
  line.random.seed(seed);
}

void Deliver(std::uint8_t byte, double atMs) { line.incoming.emplace(atMs, byte); }

double NowMs() { return line.now; }

}  // namespace VirtualLink

// The serial unit's interface, on the virtual line.
namespace SerialLink {

void* PortHandle = nullptr;
double MsPerTick = 0.000838;
std::int64_t ClockOrigin = 0;

bool PortOpen(const char*) {
  line.open = line.peer != nullptr;
  PortHandle = line.open ? &line : nullptr;
  return line.open;
}
std::string PortOpenFailure() { return line.open ? "" : "no such device"; }
OpenTimes LastOpenTimes() { return {}; }  // opening takes no virtual time
std::string PortDevice(const std::string& name) { return name; }
void PortSetTimeouts(int constantMs) { line.readMs = constantMs + 1; }
void PortClose() {
  line.open = false;
  PortHandle = nullptr;
}
void PortWriteByte(std::uint8_t b) {
  Call();
  if (line.open) line.peer->Receive(b, line.now);
}
int PortReadByte() { return ReadWithin(line.readMs); }
int PortReadByteWithin(int ms) { return ReadWithin(std::max(1, ms)); }
bool PortLost() { return false; }
int PortInputCount() {
  Call();
  int count = 0;
  for (auto it = line.incoming.begin(); it != line.incoming.end() && it->first <= line.now; ++it) ++count;
  return count;
}
void PortDiscardInput() {
  Call();
  while (Arrived()) TakeFirst();
}
void ClockStart() {}
double ClockElapsedMs() {
  Call();
  return line.now;
}
void ClockWaitMs(double ms) {
  line.now += ms;
  WakeUp();
}

}  // namespace SerialLink
