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

int TestAndSelectPort(int port, Log& log) {
  const std::string name = port == 1 ? "COM1" : "COM2";
  const SerialLink::PortSession session(PortMode(port));
  log.SetLine(StatusLine, name + (session.Opened ? " geöffnet" : " nicht bereit"));
  if (session.Opened) return port;
  return port == 1 ? 2 : 1;
}

}  // namespace PortSelection
