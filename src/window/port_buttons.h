// What each of the two port buttons stands for: its own COM1 or COM2, or a listed port the user
// pointed it at, remembered by the identity that finds the port again after a replug.
#pragma once

#include <string>
#include <vector>

#include "programming/serial_ports.h"

// The port behind a button as it is now.
struct PortTarget {
  std::string Name;     // what the button reads and the status line names: "COM1", "ttyUSB0"
  std::string Mode;     // what PortOpen takes: "COM1:9600,N,8,1", "/dev/ttyUSB0:9600,N,8,1"
  bool Plugged = true;  // false: a chosen port that is not in the list now
  std::string Hint;     // what is behind it; empty for COM1 and COM2, which the window describes
};

// One line of a button's port menu. Choosing it points the button at Identity (empty: back to
// the button's own COMn).
struct PortMenuEntry {
  std::string Text;
  std::string Identity;
  bool Checked = false;
};

// The button's own port, with identity empty; else the listed port the identity finds (the
// first of several), or one that is not plugged in, whose open fails as a missing port's does.
PortTarget TargetOf(int button, const std::string& identity, const std::vector<SerialPortInfo>& listed);

// "COM1 (default)" and then every listed port; the one the button stands for is checked, and a
// chosen port that is not plugged in is listed too, so the menu shows what the button holds.
std::vector<PortMenuEntry> PortMenuOf(int button, const std::string& identity,
                                      const std::vector<SerialPortInfo>& listed);
