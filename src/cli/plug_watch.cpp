/*
 * Decides which plugged-in serial ports are new and due to be handed to the caller. The
 * constructor sorts the ports already there into old ones and ones the caller named. Poll then
 * lists the ports afresh, forgets instances that have gone, and hands out those that match and can
 * be opened, or whose wait has run out. PollAgainIn reads the state Poll leaves behind, so it is
 * meant to be asked after each Poll.
 */
#include "plug_watch.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "cli_options.h"
#include "plug_ports.h"
#include "programming/command_texts.h"

namespace {

constexpr auto SettleTime = std::chrono::seconds(2);
constexpr auto QuickPoll = std::chrono::milliseconds(250);
constexpr auto SlowPoll = std::chrono::milliseconds(2000);

constexpr const char* UsbPrefix = "usb:";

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
  // Splits at the first colon only: "0403:6001:1" leaves "6001:1", which is not four hex digits,
  // so PlugMatches takes the whole text as a serial.
  std::string vid = text.substr(0, colon), pid = text.substr(colon + 1);
  if (!IsHex4(vid) || !IsHex4(pid)) return {};
  return {Lower(vid), Lower(pid)};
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
    // Serials compare exactly, case included; a bare "usb:" matches nothing, not even a port
    // without a serial.
    return !port.Info.Serial.empty() && port.Info.Serial == rest;
  }
  return PlugGlobMatches(pattern, port);
}

PlugWatch::PlugWatch(std::string pattern, const std::vector<std::string>& named, const SerialPortRoots& roots)
    : pattern_(std::move(pattern)), roots_(roots) {
  // A named value that resolves to no device now is dropped here; an adapter plugged in later must
  // match the pattern.
  std::vector<std::string> devices;
  for (const auto& port : named)
    if (std::string device = NamedDevice(port, roots_); !device.empty()) devices.push_back(std::move(device));
  for (const auto& port : ListPluggedPorts(roots_)) {
    const bool isNamed = std::any_of(devices.begin(), devices.end(),
                                     [&](const std::string& device) { return SamePortDevice(device, port.Info.Device); });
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
    // Noted before the match test, so a port that does not match yet still gets quick polls while
    // its link may appear.
    seen_.try_emplace(port.Instance, now);
    if (!named_.contains(port.Instance) && !PlugMatches(pattern_, port)) continue;  // its by-id link may come yet
    if (!PlugMayOpen(port)) {
      // try_emplace keeps the first refusal's time: refused at 0 s, a port is still held at 1.75 s
      // and handed out at 2 s.
      const auto first = waiting_.try_emplace(port.Instance, now).first->second;
      if (now - first < SettleTime) continue;
    }
    // Leaving an entry in named_ or waiting_ would keep PollAgainIn on the quick poll until the
    // port went away.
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
  // waiting_ can outlast the loop above: a port first matched 1.9 s after it was seen may wait
  // until 3.9 s.
  return waiting_.empty() && named_.empty() ? SlowPoll : QuickPoll;
}
