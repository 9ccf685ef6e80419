// A fresh pseudo-terminal pair for the simulator to serve.
#pragma once

#include <string>

#include "platform/unique_fd.h"

struct PseudoTerminal {
  UniqueFd Master;  // non-blocking
  UniqueFd Slave;   // raw, held open so the master never sees the host's close as a hang-up
  std::string SlavePath;
};

// Throws std::runtime_error naming the call that failed.
PseudoTerminal OpenRawPseudoTerminal();
