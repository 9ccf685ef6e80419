#include "port_selection.h"

#include "serial/serial_link.h"

namespace PortSelection {

std::vector<std::string> InitialLogLines() {
  std::vector<std::string> lines(148);
  lines[0] = "Download ...";
  return lines;
}

const char* PortMode(int port) { return port == 1 ? SerialLink::Com1Mode : SerialLink::Com2Mode; }

bool Com2OpensAtStart() { return SerialLink::PortSession(SerialLink::Com2Mode).Opened; }

bool TestPort(const std::string& name, const std::string& mode, Log& log) {
  const SerialLink::PortSession session(mode.c_str());
  log.SetLine(StatusLine, name + (session.Opened ? " geöffnet" : " nicht bereit"));
  return session.Opened;
}

int TestAndSelectPort(int port, Log& log) {
  if (TestPort(port == 1 ? "COM1" : "COM2", PortMode(port), log)) return port;
  return port == 1 ? 2 : 1;
}

}  // namespace PortSelection
