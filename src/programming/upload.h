// The upload: the image sent to the programmer one CmdProgram pair a byte, each byte judged
// by its own answer (answer_reader.h), then CmdEnd.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "command_trace.h"
#include "image.h"

// What an upload lets its caller do: follow it and stop it after the current byte.
struct UploadControl {
  // After every byte: bytes sent so far, of the total, and how many did not echo back.
  std::function<void(std::uint32_t sent, std::uint32_t total, std::uint32_t mismatches)> Progress;
  const std::atomic<bool>* Stop = nullptr;
  const CommandTrace* Trace = nullptr;  // the first pair and the end as steps; each pair if asked
};

struct UploadReport {
  std::uint32_t Sent = 0;   // CmdProgram pairs written whole
  std::uint32_t Total = 0;  // HighestAddress + 1
  std::uint32_t Late = 0;   // bytes echoed on an answer that came after the read time-out
  bool Stopped = false;
  bool PortLost = false;    // the port went away: the upload ended there, without CmdEnd
  // Every address sent whose own answer did not match, did not come, or could not be told
  // from another pair's, in order.
  std::vector<std::uint16_t> Failed;
};

// Sends ImageBuffer[0…HighestAddress] over the open port, one CmdProgram pair and one answer
// per byte, then CmdEnd; sets FailedAddress and MismatchCount. Runs to the end unless asked to
// stop, and sends CmdEnd either way; a port that goes away ends it at once.
UploadReport UploadImage(const UploadControl& control = {});
