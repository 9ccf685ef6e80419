// Waiting for a port that is not there yet: an adapter about to be plugged in.
#pragma once

#include <string>
#include <vector>

// Whether the device a --port value names is there now, found without opening it (an open
// raises DTR and RTS). A busy or locked port is there.
bool PortPresent(const std::string& port);

// Waits up to seconds until every port is present, polling ten times a second, and says once
// on stderr (unless quiet) which it waits for. A stop signal ends the wait. Ports still absent
// are left to fail at their open.
void WaitForPorts(const std::vector<std::string>& ports, double seconds, bool quiet);
