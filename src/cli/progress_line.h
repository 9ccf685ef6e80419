// The progress line zelkaro-cli draws on a terminal while commands run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "programming/command.h"

struct PortProgress {
  std::string Port;
  CommandKind Kind = CommandKind::Erase;
  CommandProgress Progress;
  bool Ended = false;
  bool Stopped = false;  // it ended stopped (Ctrl-C, a signal), not done
};

// Who follows the ports' progress while a command runs, about ten times a second.
using ProgressView = std::function<void(const std::vector<PortProgress>&)>;

// One port: "COM2 Flash bin: uploading [#######-------------] 1750/5001  35%  0:26 left".
// Several: "COM1 uploading 35% 0:26 | COM3 erasing | COM4 done". Cut to width characters.
std::string ProgressLine(const std::vector<PortProgress>& ports, std::size_t width);

// Draws the line in place on a terminal stream: each drawing overwrites the last, at most one
// per interval (ten a second), and Clear leaves the line empty for the result lines. Carriage
// return and spaces only, so it works on any terminal or console.
class ProgressDisplay {
 public:
  ProgressDisplay(std::FILE* stream, bool enabled,
                  std::chrono::steady_clock::duration interval = std::chrono::milliseconds(100))
      : stream_(stream), enabled_(enabled), interval_(interval) {}
  ~ProgressDisplay() { Clear(); }
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  bool Enabled() const { return enabled_; }
  void Show(const std::string& line);
  void Clear();

 private:
  std::FILE* stream_;
  bool enabled_;
  std::chrono::steady_clock::duration interval_;
  std::optional<std::chrono::steady_clock::time_point> drawn_;
  std::string shown_;
};
