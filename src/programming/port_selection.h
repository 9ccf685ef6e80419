// The choice of port both windows share: the start-up probe and the COM1/COM2 handlers with
// their status line in the Log.
#pragma once

#include <string>
#include <vector>

#include "log.h"

namespace PortSelection {

// The Log's second line says how the last port test went.
inline constexpr int StatusLine = 1;

// What the Log holds when the window opens: "Download ..." and 147 empty lines.
std::vector<std::string> InitialLogLines();

// "COM1:9600,N,8,1" for 1, "COM2:9600,N,8,1" otherwise.
const char* PortMode(int port);

// Tests the port a button stands for, named as the button reads it: writes "NAME geöffnet" or
// "NAME nicht bereit" into the status line (dropped when the Log has no such line). True when it
// opened; the port is closed again.
bool TestPort(const std::string& name, const std::string& mode, Log& log);
// The status line TestPort writes, for a test whose open ran elsewhere.
void WriteTestResult(const std::string& name, bool opened, Log& log);

}  // namespace PortSelection
