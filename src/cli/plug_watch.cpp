#include "plug_watch.h"

#include <fnmatch.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli_options.h"
#include "programming/command_texts.h"
#include "serial/device_permission.h"

namespace {

namespace fs = std::filesystem;

constexpr auto SettleTime = std::chrono::seconds(2);
constexpr auto QuickPoll = std::chrono::milliseconds(250);
constexpr auto SlowPoll = std::chrono::milliseconds(2000);

const char* TestFolder() {
  const char* folder = std::getenv("ZELKARO_TEST_PLUG_DIR");
  return folder != nullptr && *folder != '\0' ? folder : nullptr;
}
constexpr const char* UsbPrefix = "usb:";

std::string ReadWord(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool IsHex4(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// "0403:6001" → {"0403", "6001"}; empty when it is no VID:PID.
std::pair<std::string, std::string> VidPid(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {};
  std::string vid = text.substr(0, colon), pid = text.substr(colon + 1);
  if (!IsHex4(vid) || !IsHex4(pid)) return {};
  return {Lower(vid), Lower(pid)};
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

bool SameDevice(const std::string& a, const std::string& b) {
  std::error_code errorA, errorB;
  const fs::path pathA = fs::weakly_canonical(a, errorA), pathB = fs::weakly_canonical(b, errorB);
  return !errorA && !errorB && pathA == pathB;
}

// The device a --port value stands for, or empty for one that names none now.
std::string NamedDevice(const std::string& port, const SerialPortRoots& roots) {
  try {
    return PortNameOf(PortModeFor(port, roots));
  } catch (const UsageError&) {
    return {};  // two adapters with that serial: it names neither
  }
}

}  // namespace

bool PlugMatches(const std::string& pattern, const PluggedPort& port) {
  if (pattern.empty()) return port.Usb;
  if (pattern.starts_with(UsbPrefix)) {
    const std::string rest = pattern.substr(4);
    if (const auto [vid, pid] = VidPid(rest); !vid.empty())
      return Lower(port.Info.VendorId) == vid && Lower(port.Info.ProductId) == pid;
    return !port.Info.Serial.empty() && port.Info.Serial == rest;
  }
  if (port.Info.ById.empty()) return false;  // by-id names are udev's, and only USB ports get them
  return Glob(pattern, port.Info.ById) || Glob(pattern, fs::path(port.Info.ById).filename().string());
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

PlugWatch::PlugWatch(std::string pattern, const std::vector<std::string>& named, const SerialPortRoots& roots)
    : pattern_(std::move(pattern)), roots_(roots) {
  std::vector<std::string> devices;
  for (const auto& port : named)
    if (std::string device = NamedDevice(port, roots_); !device.empty()) devices.push_back(std::move(device));
  for (const auto& port : ListPluggedPorts(roots_)) {
    const bool isNamed = std::any_of(devices.begin(), devices.end(),
                                     [&](const std::string& device) { return SameDevice(device, port.Info.Device); });
    (isNamed ? named_ : handled_).insert(port.Instance);
  }
}

std::vector<PluggedPort> PlugWatch::Poll() {
  const auto now = std::chrono::steady_clock::now();
  const std::vector<PluggedPort> ports = ListPluggedPorts(roots_);
  std::set<std::string> there;
  for (const auto& port : ports) there.insert(port.Instance);
  // What went away may come back, as a new instance or (a folder of links) as the same name.
  std::erase_if(handled_, [&](const std::string& instance) { return !there.contains(instance); });
  std::erase_if(named_, [&](const std::string& instance) { return !there.contains(instance); });
  std::erase_if(waiting_, [&](const auto& entry) { return !there.contains(entry.first); });

  std::erase_if(seen_, [&](const auto& entry) { return !there.contains(entry.first); });

  std::vector<PluggedPort> appeared;
  for (const auto& port : ports) {
    if (handled_.contains(port.Instance)) continue;
    seen_.try_emplace(port.Instance, now);
    if (!named_.contains(port.Instance) && !PlugMatches(pattern_, port)) continue;  // its by-id link may come yet
    const PermissionFacts facts = ReadPermissionFacts(port.Info.Device);
    if (!facts.MayOpen) {
      const auto first = waiting_.try_emplace(port.Instance, now).first->second;
      if (now - first < SettleTime) continue;
    }
    named_.erase(port.Instance);
    waiting_.erase(port.Instance);
    seen_.erase(port.Instance);
    handled_.insert(port.Instance);
    appeared.push_back(port);
  }
  return appeared;
}

std::chrono::milliseconds PlugWatch::PollAgainIn() const {
  const auto now = std::chrono::steady_clock::now();
  // A port just seen may yet get its by-id link or its group from udev.
  for (const auto& [instance, since] : seen_)
    if (now - since < SettleTime) return QuickPoll;
  return waiting_.empty() && named_.empty() ? SlowPoll : QuickPoll;
}

PortChanges::PortChanges() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) { Watch(); }

PortChanges::~PortChanges() {
  if (fd_ >= 0) ::close(fd_);
}

void PortChanges::Watch() {
  if (fd_ < 0) return;
  constexpr std::uint32_t events = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO;
  if (const char* folder = TestFolder()) {
    ::inotify_add_watch(fd_, folder, events);
    return;
  }
  // Watching a folder again is a no-op; one not there yet is tried again on the next change.
  for (const char* folder : {"/dev", "/dev/serial", "/dev/serial/by-id"}) ::inotify_add_watch(fd_, folder, events);
}

void PortChanges::Drain() {
  if (fd_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  while (::read(fd_, buffer, sizeof buffer) > 0) {
  }
  Watch();
}
