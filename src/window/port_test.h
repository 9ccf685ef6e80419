// A port button's test, away from the window's thread: a Bluetooth or virtual COM port can take
// seconds to open or to fail, and the window keeps answering meanwhile.
#pragma once

#include <functional>
#include <string>

struct PortOpenResult {
  bool Opened = false;
  std::string Failure;  // why it did not open; empty when it did
};

// Opens the port in this mode and closes it again. Runs on a worker thread.
using PortOpener = std::function<PortOpenResult(const std::string& mode)>;

// SerialLink's open and close. ZELKARO_TEST_PORT_OPEN_DELAY_MS (milliseconds) delays it first:
// the tests' stand-in for a port that is slow to open.
PortOpenResult OpenAndClosePort(const std::string& mode);
