#include "port_presence.h"

#include <chrono>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli_options.h"
#include "output.h"
#include "port_command.h"
#include "programming/command_texts.h"
#include "programming/stop_signals.h"
#include "serial/com_port_name.h"
#include "serial/serial_link.h"

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(100);

bool DevicePresent(const std::string& name) {
#ifdef _WIN32
  // The system's list of DOS device names has a COM port exactly while its device is there.
  const std::string bare = name.starts_with("\\\\.\\") ? name.substr(4) : name;
  const std::string com = ComPortName(bare);
  char target[1024];
  return !com.empty() && ::QueryDosDeviceA(com.c_str(), target, sizeof target) != 0;
#else
  std::error_code error;
  return std::filesystem::exists(SerialLink::PortDevice(name), error);  // a link to a gone device is absent
#endif
}

}  // namespace

bool PortPresent(const std::string& port) {
  try {
    const std::string mode = PortModeFor(port);  // usb:SERIAL is looked up again each time
    if (!UnpluggedReason(mode).empty()) return false;
    return DevicePresent(PortNameOf(mode));
  } catch (const UsageError&) {
    return true;  // two adapters with that serial: there, and refused at the open with the reason
  }
}

void WaitForPorts(const std::vector<std::string>& ports, double seconds, bool quiet) {
  ProcessRunner();  // Ctrl-C is then noted, and ends the wait
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool said = false;
  for (;;) {
    std::string missing;
    for (const auto& port : ports)
      if (!PortPresent(port)) missing += (missing.empty() ? "" : ", ") + port;
    if (missing.empty() || StopSignalNumber() != 0 || std::chrono::steady_clock::now() >= deadline) return;
    if (!said && !quiet) {
      std::string limit = std::to_string(seconds);
      limit.erase(limit.find_last_not_of('0') + 1);
      if (limit.ends_with('.')) limit.pop_back();
      Print(stderr, "zelkaro-cli: waiting up to " + limit + " s for " + EscapeControls(missing) + " to appear");
    }
    said = true;
    std::this_thread::sleep_for(PollInterval);
  }
}
