// What station --on-plug's watch asks of the system it runs on, one source file per system.
#pragma once

#include <string>

#include "plug_watch.h"

// Whether the glob of a --match (no "usb:" pattern) takes the port.
bool PlugGlobMatches(const std::string& pattern, const PluggedPort& port);
// Whether the port may be opened now; false while the system is still setting it up.
bool PlugMayOpen(const PluggedPort& port);
// Whether two device names are the same port.
bool SamePortDevice(const std::string& a, const std::string& b);
