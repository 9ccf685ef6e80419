/*
 * Interprets the host's bytes one at a time and keeps the chip they change. A program byte only
 * sets awaitingData_; the next byte, whatever its value, goes to ProgramNext, which stores it,
 * advances the address and builds the answer with the configured faults. Erase and end bytes
 * rewind the address to 0.
 */
#include "programmer_protocol.h"

#include <limits>

namespace {

// The range check comes first, since the cast would wrap address 2^32 to 0 and match a listed 0.
bool Listed(const std::set<std::uint32_t>& addresses, std::uint64_t address) {
  return address <= std::numeric_limits<std::uint32_t>::max() &&
         addresses.contains(static_cast<std::uint32_t>(address));
}

// A wrong answer must not match what the host sent nor what the cell holds, or the fault
// could pass unnoticed.
std::uint8_t WrongAnswer(std::uint8_t sent, std::uint8_t cell) {
  // Sent 0x0F gives 0xF0; if stuck bits left 0xF0 in the cell, the answer is 0x0E.
  const auto inverted = static_cast<std::uint8_t>(sent ^ 0xFF);
  return inverted != cell ? inverted : static_cast<std::uint8_t>(sent ^ 0x01);
}

}  // namespace

ProgrammerProtocol::ProgrammerProtocol(const SimOptions& options)
    : options_(options), chip_(options.Size, 0xFF) {}

ProgrammerProtocol::Outcome ProgrammerProtocol::Receive(std::uint8_t byte) {
  if (awaitingData_) {
    awaitingData_ = false;
    return ProgramNext(byte);
  }
  Outcome outcome;
  switch (byte) {
    case Erase:
      chip_.assign(chip_.size(), 0xFF);
      address_ = 0;
      break;
    case Program:
      awaitingData_ = true;
      break;
    case EndRun:
      address_ = 0;
      ++runsEnded_;
      outcome.RunEnded = true;
      break;
    default:
      break;  // noise on the line: the programmer ignores it
  }
  return outcome;
}

ProgrammerProtocol::Outcome ProgrammerProtocol::ProgramNext(std::uint8_t data) {
  const std::uint64_t address = address_++;
  ++programmed_;
  Outcome outcome;
  outcome.Programmed = true;
  // With FaultyRuns 1, faults last until the first end byte; unset, they never stop.
  const bool faulty = !options_.FaultyRuns || runsEnded_ < *options_.FaultyRuns;

  std::uint8_t readBack = data ^ 0xFF;  // beyond the chip nothing is stored: the host must see a mismatch
  if (address < chip_.size()) {
    std::uint8_t& cell = chip_[address];
    // Programming only clears bits: 0xFF with data 0x5A and StuckBits 0x01 becomes 0x5B.
    cell = static_cast<std::uint8_t>((cell & data) | (cell & options_.StuckBits));
    readBack = faulty && Listed(options_.WrongEcho, address) ? WrongAnswer(data, cell) : cell;
  }
  // The cell and address have already changed, so only the answer is lost.
  if (options_.Silent || (faulty && Listed(options_.NoEcho, address))) return outcome;

  std::chrono::nanoseconds delay{0};
  if (address <= std::numeric_limits<std::uint32_t>::max()) {
    if (const auto late = options_.LateEchoMs.find(static_cast<std::uint32_t>(address));
        late != options_.LateEchoMs.end())
      delay = std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::duration<double, std::milli>(late->second));
  }
  outcome.Reply = Answer{readBack, delay};
  return outcome;
}
