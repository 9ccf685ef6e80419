#include "port_test.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "serial/serial_link.h"

namespace {

long TestDelayMs() {
  const char* delay = std::getenv("ZELKARO_TEST_PORT_OPEN_DELAY_MS");
  return delay == nullptr ? 0 : std::strtol(delay, nullptr, 10);
}

}  // namespace

PortOpenResult OpenAndClosePort(const std::string& mode) {
  if (const long delay = TestDelayMs(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  const SerialLink::PortSession session(mode.c_str());
  return {session.Opened, session.Opened ? std::string() : SerialLink::PortOpenFailure()};
}
