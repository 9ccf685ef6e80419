// A serial link on a virtual clock, in place of the real serial unit: the core's upload and
// erase run unchanged against a peer that answers at chosen moments, so a schedule of answers
// that takes seconds on a line runs in microseconds, and a busy machine's late wake-ups can be
// dealt out at random. Link it instead of zelkaro_serial.
#pragma once

#include <cstdint>

namespace VirtualLink {

// The far end: gets every byte the host writes, at the moment it is written.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void Receive(std::uint8_t byte, double atMs) = 0;
};

// Connects the next PortOpen to the peer, at virtual time 0, with the host waking up to
// wakeJitterMs late after every wait (never early); seed makes that repeatable.
void Attach(Peer* peer, double wakeJitterMs, std::uint64_t seed);
// The peer's byte reaches the host's input at that moment.
void Deliver(std::uint8_t byte, double atMs);
double NowMs();

}  // namespace VirtualLink
