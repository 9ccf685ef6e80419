// station --on-plug on Linux: the ports from sysfs, woken by inotify on /dev.
#include "plug_ports.h"

#include <fnmatch.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/device_permission.h"

namespace {

namespace fs = std::filesystem;

const char* TestFolder() {
  const char* folder = std::getenv("ZELKARO_TEST_PLUG_DIR");
  return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

std::string ReadWord(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

bool Glob(const std::string& pattern, const std::string& text) {
  return !text.empty() && ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// The USB device above the tty in sysfs: its bus and device number, which the bus gives anew
// on every enumeration. Empty for a port with no USB device above it.
std::string UsbInstance(const fs::path& ttyClassEntry) {
  std::error_code error;
  for (fs::path dir = fs::canonical(ttyClassEntry / "device", error); !error && dir.has_relative_path();
       dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor", error)) continue;
    return "usb " + ReadWord(dir / "busnum") + "-" + ReadWord(dir / "devnum") + " " + dir.string();
  }
  return {};
}

std::vector<PluggedPort> LinksIn(const fs::path& folder) {
  std::vector<PluggedPort> ports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    struct stat link {};
    if (::lstat(entry.path().c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) continue;
    std::error_code gone;
    if (!fs::exists(entry.path(), gone)) continue;  // its pseudo-terminal has closed
    PluggedPort port;
    port.Usb = true;
    port.Info.Device = port.Info.ById = entry.path().string();
    port.Info.Name = entry.path().filename().string();
    // A link made again is a new inode or at least a new change time.
    port.Instance = port.Info.Device + " " + std::to_string(link.st_ino) + " " + std::to_string(link.st_ctim.tv_sec) +
                    "." + std::to_string(link.st_ctim.tv_nsec) + " " + fs::read_symlink(entry.path(), gone).string();
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.Info.Name < b.Info.Name; });
  return ports;
}

}  // namespace

bool PlugGlobMatches(const std::string& pattern, const PluggedPort& port) {
  if (port.Info.ById.empty()) return false;  // by-id names are udev's, and only USB ports get them
  return Glob(pattern, port.Info.ById) || Glob(pattern, fs::path(port.Info.ById).filename().string());
}

bool PlugMayOpen(const PluggedPort& port) { return ReadPermissionFacts(port.Info.Device).MayOpen; }

bool SamePortDevice(const std::string& a, const std::string& b) {
  std::error_code errorA, errorB;
  const fs::path pathA = fs::weakly_canonical(a, errorA), pathB = fs::weakly_canonical(b, errorB);
  return !errorA && !errorB && pathA == pathB;
}

std::vector<PluggedPort> ListPluggedPorts(const SerialPortRoots& roots) {
  if (const char* folder = TestFolder()) return LinksIn(folder);
  std::vector<PluggedPort> ports;
  for (auto& info : ListSerialPorts(roots)) {
    PluggedPort port;
    const fs::path entry = roots.Sys / "class" / "tty" / info.Name;
    const std::string usb = UsbInstance(entry);
    port.Usb = !usb.empty();
    std::error_code error;
    port.Instance = info.Name + " " + (port.Usb ? usb : fs::canonical(entry, error).string());
    port.Info = std::move(info);
    ports.push_back(std::move(port));
  }
  return ports;
}

struct PortChanges::State {
  int Fd = -1;  // inotify; -1 when it is not at hand

  void Watch() const {
    if (Fd < 0) return;
    constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;
    if (const char* folder = TestFolder()) {
      ::inotify_add_watch(Fd, folder, events);
      return;
    }
    // Watching a folder again is a no-op; one not there yet is tried again on the next change.
    for (const char* folder : {"/dev", "/dev/serial", "/dev/serial/by-id"}) ::inotify_add_watch(Fd, folder, events);
  }
};

PortChanges::PortChanges() : state_(std::make_unique<State>()) {
  state_->Fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  state_->Watch();
}

PortChanges::~PortChanges() {
  if (state_->Fd >= 0) ::close(state_->Fd);
}

WakeHandle PortChanges::Wake() const { return state_->Fd; }

// Reads what came, and watches /dev/serial/by-id once udev has made it.
void PortChanges::Drain() {
  if (state_->Fd < 0) return;
  alignas(inotify_event) char buffer[4096];
  while (::read(state_->Fd, buffer, sizeof buffer) > 0) {
  }
  state_->Watch();
}
