// The rows of zelkaro-cli ports: what --port takes, and the port behind it.
#pragma once

#include <string>
#include <vector>

#include "programming/serial_ports.h"

struct SerialDevice {
  std::string Port;      // what --port takes: COM1, /dev/ttyUSB0, COM5
  std::string MappedBy;  // Linux, COM1 and COM2: "ZELKARO_COM2" or "default"; empty otherwise
  bool Present = true;   // the device is there (COM1 and COM2 are listed either way)
  SerialPortInfo Info;   // the port behind Port; Info.Device is what it maps to
};

// COM1 and COM2 first, then every listed port (on Windows, COM1 and COM2 are among them when
// present). Opens nothing.
std::vector<SerialDevice> ListSerialDevices(const SerialPortRoots& roots = {});

