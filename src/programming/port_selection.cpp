/*
 * Opens a port through a short-lived PortSession and reports the outcome on one fixed line of the
 * Log.
 */
#include "port_selection.h"

#include "serial/serial_link.h"

namespace PortSelection {

std::vector<std::string> InitialLogLines() {
  std::vector<std::string> lines(148);
  lines[0] = "Download ...";
  return lines;
}

const char* PortMode(int port) { return port == 1 ? SerialLink::Com1Mode : SerialLink::Com2Mode; }

bool TestPort(const std::string& name, const std::string& mode, Log& log) {
  const SerialLink::PortSession session(mode.c_str());
  WriteTestResult(name, session.Opened, log);
  return session.Opened;
}

void WriteTestResult(const std::string& name, bool opened, Log& log) {
  log.SetLine(StatusLine, name + (opened ? " geöffnet" : " nicht bereit"));
}

}  // namespace PortSelection
