// The programmer's side of the byte protocol and the chip it writes, free of any I/O or timing
// so the serving thread only has to move bytes and keep time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "programmer_sim.h"

class ProgrammerProtocol {
 public:
  static constexpr std::uint8_t Erase = 0xFF;
  static constexpr std::uint8_t Program = 0x01;
  static constexpr std::uint8_t EndRun = 0x00;

  struct Answer {
    std::uint8_t Byte;
    std::chrono::nanoseconds ExtraDelay;  // on top of the wire time (late echo)
  };
  struct Outcome {
    std::optional<Answer> Reply;
    bool Programmed = false;  // a data byte was taken, whether stored or not
    bool RunEnded = false;
  };

  explicit ProgrammerProtocol(const SimOptions& options);

  Outcome Receive(std::uint8_t byte);
  const std::vector<std::uint8_t>& Chip() const { return chip_; }
  std::uint64_t ProgrammedBytes() const { return programmed_; }
  // A program byte came and its data byte has not.
  bool AwaitingData() const { return awaitingData_; }

 private:
  Outcome ProgramNext(std::uint8_t data);

  const SimOptions options_;
  std::vector<std::uint8_t> chip_;
  std::uint64_t address_ = 0;
  std::uint64_t programmed_ = 0;
  std::uint64_t runsEnded_ = 0;
  bool awaitingData_ = false;
};
