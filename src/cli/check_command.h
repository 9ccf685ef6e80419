// zelkaro-cli check: a file read and checked as flash would, nothing sent.
#pragma once

#include "cli_options.h"

// Prints the result and returns the exit code.
int RunCheck(const CliOptions& options);
