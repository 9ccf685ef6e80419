/*
 * Turns the ports' progress into one line of text and redraws such a line in place on a stream.
 * ProgressLine uses the full form for exactly one port and joins compact forms otherwise; both
 * show figures only where Counts allows it. ProgressDisplay remembers the text on screen in
 * shown_, which lets Show skip repeats and tells Show and Clear how many characters to blank.
 */
#include "progress_line.h"

#include <algorithm>

#include "programming/command_table.h"
#include "programming/command_texts.h"
#include "windows_console.h"

namespace {

constexpr std::size_t BarCells = 20;

// Percent and Bar divide by Total, so their callers check this first.
bool Counts(const CommandProgress& progress) {
  return (progress.Stage == CommandStage::Loading || progress.Stage == CommandStage::Uploading) && progress.Total > 0;
}

// Rounded down, so 999 of 1000 is 99 and 100 appears only once Done reaches Total.
std::uint64_t Percent(const CommandProgress& progress) {
  return std::min<std::uint64_t>(100, progress.Done * 100 / progress.Total);
}

std::string Bar(const CommandProgress& progress) {
  // 350 of 1000 fills 350 * 20 / 1000 = 7 cells and leaves 13. The cap keeps the unsigned
  // subtraction below from wrapping when Done exceeds Total.
  const auto filled = static_cast<std::size_t>(std::min<std::uint64_t>(BarCells, progress.Done * BarCells / progress.Total));
  return "[" + std::string(filled, '#') + std::string(BarCells - filled, '-') + "]";
}

std::string Left(CommandKind kind, const CommandProgress& progress) {
  const auto left = CommandSecondsLeft(kind, progress);
  return left ? MinutesSeconds(*left) + " left" : "";
}

std::string OnePort(const PortProgress& port) {
  const CommandProgress& p = port.Progress;
  std::string line = EscapeControls(port.Port) + " " + CommandName(port.Kind) + ": " + StageWord(p.Stage);
  if (!Counts(p)) return line;
  const std::string percent = std::to_string(Percent(p));
  line += " " + Bar(p) + " ";
  // A HEX file's progress is in bytes of text, not of the image: the percentage says enough.
  if (!(p.Stage == CommandStage::Loading && port.Kind == CommandKind::FlashHex))
    line += std::to_string(p.Done) + "/" + std::to_string(p.Total) + " ";
  // Padded to three characters, so "7" gets two spaces and the text after it does not shift as the
  // number grows.
  line += std::string(3 - std::min<std::size_t>(3, percent.size()), ' ') + percent + "%";
  if (const std::string left = Left(port.Kind, p); !left.empty()) line += "  " + left;
  if (p.Mismatches > 0) line += "  " + std::to_string(p.Mismatches) + " not echoed";
  return line;
}

std::string Compact(const PortProgress& port) {
  const CommandProgress& p = port.Progress;
  // Stopped is tested before Ended, so a port with both set reads "stopped".
  std::string text = EscapeControls(port.Port) + " " + (port.Stopped ? "stopped" : port.Ended ? "done" : StageWord(p.Stage));
  if (port.Ended || port.Stopped || !Counts(p)) return text;
  text += " " + std::to_string(Percent(p)) + "%";
  if (const auto left = CommandSecondsLeft(port.Kind, p)) text += " " + MinutesSeconds(*left);
  if (p.Mismatches > 0) text += " (" + std::to_string(p.Mismatches) + " not echoed)";
  return text;
}

}  // namespace

std::string ProgressLine(const std::vector<PortProgress>& ports, std::size_t width) {
  std::string line;
  if (ports.size() == 1) {
    line = OnePort(ports[0]);
  } else {
    for (const auto& port : ports) line += (line.empty() ? "" : " | ") + Compact(port);
  }
  // A line that wrapped could not be overwritten, as a carriage return goes back only to the start
  // of the current row.
  if (line.size() > width) line.resize(width);
  return line;
}

void ProgressDisplay::Show(const std::string& line) {
  if (!enabled_ || line == shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // A line dropped here is not stored in shown_, so the same text can still be drawn by a later
  // call.
  if (drawn_ && now - *drawn_ < interval_) return;
  drawn_ = now;
  std::string text = "\r" + line;
  // Spaces cover the tail of a longer line: 24 characters after 30 get 6.
  if (line.size() < shown_.size()) text += std::string(shown_.size() - line.size(), ' ');
  WriteText(stream_, text);
  std::fflush(stream_);
  shown_ = line;
}

void ProgressDisplay::Clear() {
  if (!enabled_ || shown_.empty()) return;
  WriteText(stream_, "\r" + std::string(shown_.size(), ' ') + "\r");
  std::fflush(stream_);
  shown_.clear();
}
