// What zelkaro-cli prints for one port once its command has ended, whether it ran in this
// process or in a worker of its own.
#pragma once

#include <string>

#include "programming/command.h"

struct PortOutcome {
  std::string Port;
  int ExitCode = 0;
  std::string Line;     // the result line
  bool Trouble = false;  // the line goes to stderr
  std::string Json;     // the JSON object
};

// tryNumber: which try of flash --retries this was; from the second on the line says so.
PortOutcome OutcomeOf(const CommandResult& result, const std::string& filePath, const std::string& imageSha256 = "",
                      int tryNumber = 1);

// A port whose worker process ended without its outcome: known holds what the parent knows
// (the command, the port, the bytes sent as last reported) and, as its Error, why.
PortOutcome LostWorkerOutcome(const CommandResult& known, const std::string& filePath, const std::string& imageSha256);
