// The serial devices of this machine, as zelkaro-cli ports lists them.
#pragma once

#include <string>
#include <vector>

struct SerialDevice {
  std::string Name;    // what --port takes: COM1, /dev/ttyUSB0, …
  std::string Target;  // the device it stands for, when it is a name for another one
  std::string Note;    // where the mapping comes from ("ZELKARO_COM2", "default"), if any
};

// COM1 and COM2 with their mappings first, then the devices found.
std::vector<SerialDevice> ListSerialDevices();
