// The command line of zelkaro-programmer-sim.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "programmer_sim.h"

struct ProgramOptions {
  SimOptions Sim;
  std::string LinkPath;  // a symbolic link to the slave, made at start and removed at exit
  bool Help = false;
  bool Version = false;
};

// Bad command-line input; the message names the option and the value.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// args are the words after the program name. Throws OptionError.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

std::string ProgramUsage();
