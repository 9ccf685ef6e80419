#include "station_display.h"

#include <cmath>

#include "command_report.h"
#include "output.h"
#include "programming/command_texts.h"
#include "terminal.h"
#include "windows_console.h"

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string StationHeader(const std::string& name, const std::string& digest, const std::string& how) {
  return "zelkaro-cli: station: " + name + "\n  sha256 " + digest + "\n  " + how + "; q or Ctrl-C ends";
}

std::string PortList(const std::vector<std::string>& ports) {
  std::string list;
  for (const auto& port : ports) list += (list.empty() ? "" : ", ") + port;
  return EscapeControls(list);
}

std::string TallyLine(const StationTally& tally) {
  const int boards = tally.Ok + tally.Failed + tally.Stopped;
  std::string line = std::to_string(tally.Ok) + " ok, " + std::to_string(tally.Failed) + " failed, " +
                     std::to_string(tally.Stopped) + " stopped";
  if (boards > 0 && tally.Seconds > 0)
    line += "; " + std::to_string(static_cast<long>(std::lround(boards * 3600.0 / tally.Seconds))) + " boards an hour";
  return line;
}

void CountRun(const std::vector<PortOutcome>& outcomes, StationTally& tally) {
  for (const auto& outcome : outcomes) {
    if (outcome.ExitCode == ExitAllEchoed)
      ++tally.Ok;
    else if (outcome.ExitCode == ExitStopped)
      ++tally.Stopped;
    else
      ++tally.Failed;
  }
}

int FirstFailure(int sofar, const std::vector<PortOutcome>& outcomes) {
  if (sofar != 0) return sofar;
  for (const auto& outcome : outcomes)
    if (outcome.ExitCode != 0) return outcome.ExitCode;
  return 0;
}

void LiveBlock::Draw(const std::vector<std::string>& lines, bool final) {
  const auto now = std::chrono::steady_clock::now();
  if (!final && drawn_ > 0 && now - last_ < RedrawInterval) return;
  last_ = now;
  const std::size_t width = TerminalColumns(stream_) - 1;
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Each line cleared to its end. A live line longer than the terminal would wrap and shift
    // the block, so it is cut; a final one (a result, with every failed address) is left whole.
    const bool cut = !final && lines[i].size() > width;
    text += "\r" + (cut ? lines[i].substr(0, width) : lines[i]) + "\x1b[K\n";
  }
  // Lines left of a longer block drawn last are cleared. Back to the block's top for the next
  // drawing; a final one stays, and the next starts below.
  if (drawn_ > lines.size()) text += "\x1b[J";
  if (!final && !lines.empty()) text += "\x1b[" + std::to_string(lines.size()) + "A";
  drawn_ = final ? 0 : lines.size();
  WriteText(stream_, text);
  std::fflush(stream_);
}

StationDisplay::StationDisplay(bool live, bool bell, bool quiet, bool json)
    : live_(live), bell_(bell), quiet_(quiet), json_(json) {}

std::vector<std::string> StationDisplay::Lines(const std::vector<std::string>& perPort) const {
  std::vector<std::string> lines = perPort;
  lines.push_back("station: " + TallyLine(tally_));
  return lines;
}

void StationDisplay::RunBegins(const std::vector<std::string>& ports) {
  ports_ = ports;
  if (!started_) firstRun_ = std::chrono::steady_clock::now();
  started_ = true;
}

void StationDisplay::Progress(const std::vector<PortProgress>& ports) {
  if (!live_) return;
  const std::size_t width = TerminalColumns(stderr) - 1;
  std::vector<std::string> perPort;
  for (const auto& port : ports) perPort.push_back(ProgressLine({port}, width));
  block_.Draw(Lines(perPort), false);
}

void StationDisplay::Results(const std::vector<PortOutcome>& outcomes) {
  CountRun(outcomes, tally_);
  tally_.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - firstRun_).count();
  if (live_) {
    std::vector<std::string> perPort;
    for (const auto& outcome : outcomes) perPort.push_back(outcome.Line);
    block_.Draw(Lines(perPort), true);
  }
  for (const auto& outcome : outcomes) {
    // On the terminal the block shows them; stdout, when it goes elsewhere, still gets them
    // (but for --json, whose stdout is the log's). A failure is told on stderr as flash does.
    if (outcome.Line.empty()) continue;
    if (outcome.Trouble && !live_)
      Print(stderr, outcome.Line);
    else if (!outcome.Trouble && !quiet_ && !json_ && !(live_ && IsTerminal(stdout)))
      Print(stdout, outcome.Line);
  }
  if (!live_ && !quiet_) Print(stderr, "zelkaro-cli: station: " + TallyLine(tally_));
  if (bell_) {
    WriteText(stderr, "\a");
    std::fflush(stderr);
  }
}

const StationTally& StationDisplay::Tally() const { return tally_; }

void StationDisplay::DrawBoards(bool final) {
  const std::size_t width = TerminalColumns(stderr) - 1;
  std::vector<std::string> perPort;
  for (const auto& board : boards_) perPort.push_back(ProgressLine({board}, width));
  if (!perPort.empty()) block_.Draw(Lines(perPort), final);
}

void StationDisplay::BoardBegins(const std::string& port) {
  RunBegins({});
  PortProgress board;
  board.Port = port;
  board.Kind = CommandKind::FlashBin;
  boards_.push_back(std::move(board));
  if (live_) DrawBoards(false);
}

void StationDisplay::BoardProgress(const PortProgress& port) {
  for (auto& board : boards_)
    if (board.Port == port.Port) board = port;
  if (live_) DrawBoards(false);
}

void StationDisplay::BoardResults(const std::vector<PortOutcome>& outcomes) {
  for (const auto& outcome : outcomes)
    std::erase_if(boards_, [&](const PortProgress& board) { return board.Port == outcome.Port; });
  // Drawn over the live lines and left standing; the boards still running go on below.
  Results(outcomes);
  if (live_) DrawBoards(false);
}

void StationDisplay::Note(const std::string& line) {
  if (!live_) {
    Print(stderr, line);
    return;
  }
  block_.Draw({line}, true);
  DrawBoards(false);
}
