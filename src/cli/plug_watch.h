// The adapters plugged in while a station runs: the USB serial ports that appear, each kernel
// device instance handed out once. Found by polling the port list (Linux: sysfs), which needs
// no daemon and no library; a poll reads a few sysfs files per port.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "programming/serial_ports.h"

struct PluggedPort {
  // The kernel's device instance: the tty with its USB bus and device number, which the bus
  // numbers anew on every plug, so a replug is a new instance even within one poll.
  std::string Instance;
  bool Usb = false;  // behind a USB adapter, not a built-in UART
  SerialPortInfo Info;
};

// Whether a station --match PATTERN takes the port: "usb:VID:PID" (hex, any case),
// "usb:SERIAL", or a glob on its by-id name (the name alone or the full path). An empty
// pattern takes every USB serial port; no pattern takes a built-in UART.
bool PlugMatches(const std::string& pattern, const PluggedPort& port);

// The ports there now. With ZELKARO_TEST_PLUG_DIR set (the tests' simulators), every link in
// that folder instead, as a USB port whose by-id name is the link, its instance the link's own.
std::vector<PluggedPort> ListPluggedPorts(const SerialPortRoots& roots = {});

class PlugWatch {
 public:
  // The ports there now are old, except those whose device one of named (--port values) is:
  // the first Poll hands those out, whatever the pattern.
  PlugWatch(std::string pattern, const std::vector<std::string>& named, const SerialPortRoots& roots = {});

  // The matching instances that appeared since the last call, each once: a port is handed out
  // again only after it went away and came back. One whose device does not yet let us open it
  // (udev still setting its group) waits up to a settle time, then is handed out to fail with
  // the reason.
  std::vector<PluggedPort> Poll();

 private:
  std::string pattern_;
  SerialPortRoots roots_;
  std::set<std::string> handled_;  // instances there at the last poll, old or handed out
  std::set<std::string> named_;    // instances there at the start that --port named
  std::map<std::string, std::chrono::steady_clock::time_point> waiting_;  // not yet openable
};
