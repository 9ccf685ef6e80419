#include "ports_command.h"

#include <cstdio>

#include "cli_options.h"
#include "programming/command_texts.h"
#include "serial/serial_link.h"
#include "serial_devices.h"

int RunPorts() {
  const auto devices = ListSerialDevices();
  for (const auto& device : devices) {
    std::string line = device.Name;
    if (!device.Target.empty()) line += " -> " + device.Target;
    if (!device.Note.empty()) line += " (" + device.Note + ")";
    // Opened and closed again as the window's port test does.
    const bool opens = SerialLink::PortOpen(PortModeFor(device.Name).c_str());
    const std::string failure = SerialLink::PortOpenFailure();
    SerialLink::PortClose();
    if (opens)
      line += ": opens";
    else
      line += ": does not open" + (failure.empty() ? "" : " (" + failure + ")");
    std::puts(EscapeControls(line).c_str());
  }
  if (devices.empty()) std::puts("no serial devices found");
  return 0;
}
