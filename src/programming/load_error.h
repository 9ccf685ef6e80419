#pragma once

#include <stdexcept>

// A file that could not be read or was refused. The message is for the user as it stands:
// it names the file and, where there is one, the line or offset, and the fault.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
