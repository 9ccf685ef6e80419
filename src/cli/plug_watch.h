// The adapters plugged in while a station runs: the USB serial ports that appear, each device
// instance handed out once. Found by listing the ports again when told of a change (Linux:
// sysfs, which needs no daemon and no library; Windows: Plug and Play's devices).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "programming/serial_ports.h"
#include "wake_wait.h"

struct PluggedPort {
  // The system's device instance. Linux: the tty with its USB bus and device number, which the
  // bus numbers anew on every plug, so a replug is a new instance even within one poll.
  // Windows: the Plug and Play instance ID with the time it last arrived, where Windows keeps
  // that time (else a replug within one poll is not seen).
  std::string Instance;
  bool Usb = false;  // behind a USB adapter, not a built-in UART
  SerialPortInfo Info;
};

// Whether a station --match PATTERN takes the port: "usb:VID:PID" (hex, any case),
// "usb:SERIAL", or a glob. Linux: the glob is on the by-id name (the name alone or the full
// path), which only udev's USB ports have. Windows, which has no by-id names: on a USB port's
// friendly name ("USB Serial Port (COM5)"), in any case, as Windows matches names. An empty
// pattern takes every USB serial port; no pattern takes a built-in UART.
bool PlugMatches(const std::string& pattern, const PluggedPort& port);

// The ports there now. With ZELKARO_TEST_PLUG_DIR set (the tests' simulators), the folder's
// entries instead. Linux: every link, as a USB port whose by-id name is the link, its instance
// the link's own. Windows: every file NAME.plug, holding a COM port's name, the device
// instance ID it stands for and a friendly name, a line each; its instance is the file's own.
std::vector<PluggedPort> ListPluggedPorts(const SerialPortRoots& roots = {});

// Wakes the station when the port list may have changed, so that it need not poll often.
// Linux: a device node made or removed in /dev (devtmpfs), a by-id link of udev's, a change of
// a node's group or mode, a link in the tests' folder. Windows: a COM port interface arriving
// or going (CM_Register_Notification), a file in the tests' folder. A slow poll stays for
// systems that tell nothing.
class PortChanges {
 public:
  PortChanges();
  ~PortChanges();
  PortChanges(const PortChanges&) = delete;
  PortChanges& operator=(const PortChanges&) = delete;

  // Signalled on a change; NoWake when nothing tells of changes here.
  WakeHandle Wake() const;
  // Takes what came, so that the next change signals again.
  void Drain();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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

  // How long the caller may wait for a change before the next Poll: short while a port is
  // settling (just seen, or not yet openable), else the slow poll.
  std::chrono::milliseconds PollAgainIn() const;

 private:
  std::string pattern_;
  SerialPortRoots roots_;
  std::set<std::string> handled_;  // instances there at the last poll, old or handed out
  std::set<std::string> named_;    // instances there at the start that --port named
  std::map<std::string, std::chrono::steady_clock::time_point> waiting_;  // not yet openable
  std::map<std::string, std::chrono::steady_clock::time_point> seen_;     // unhandled, since when
};
