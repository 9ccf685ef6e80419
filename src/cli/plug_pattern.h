// The patterns of station --match, checked where the command line is read.
#pragma once

#include <string>

// Why PATTERN is no --match pattern (usb:VID:PID, usb:SERIAL or a by-id glob); empty when it is
// one.
std::string PlugPatternProblem(const std::string& pattern);
