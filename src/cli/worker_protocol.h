// What a worker process (one port of several) tells its parent on its stdout, one line each:
// its progress now and then, and at its end the outcome of its port.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "port_outcome.h"
#include "programming/command.h"

std::string ProgressMessage(const CommandProgress& progress);
// Two lines: the outcome, then its JSON object.
std::string OutcomeMessage(const PortOutcome& outcome);

// Reads the messages line by line and keeps what they said.
class WorkerMessages {
 public:
  // False for a line that is none of the messages.
  bool Take(const std::string& line);
  const CommandProgress& Progress() const { return progress_; }
  // Once the worker has told its outcome and its JSON.
  std::optional<PortOutcome> Outcome() const;

 private:
  CommandProgress progress_;
  std::optional<PortOutcome> outcome_;
  bool haveJson_ = false;
};
