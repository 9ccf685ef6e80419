// What the user of `station --port …` sees of each run. On a terminal: one live line per port
// (its identity and progress with the time left, then its result) and a tally line (ok, failed,
// stopped, boards an hour), redrawn in place while the run lasts and left standing after it, with
// the terminal bell at each run's results unless --quiet. Piped: the result lines as flash prints
// them and a plain tally line per run. With --json stdout has the log's lines instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "port_outcome.h"
#include "progress_line.h"

struct StationTally {
  int Ok = 0;
  int Failed = 0;
  int Stopped = 0;  // stopped mid-way (Ctrl-C, a signal)
  double Seconds = 0;  // since the first run began
};

// What the station says at its start, in lines that fit 80 columns (the digest alone is 64):
//   zelkaro-cli: station: NAME
//     sha256 DIGEST
//     HOW; q or Ctrl-C ends
std::string StationHeader(const std::string& name, const std::string& digest, const std::string& how);
// "COM1, COM2", escaped for the terminal.
std::string PortList(const std::vector<std::string>& ports);

// "6 ok, 1 failed, 0 stopped; 352 boards an hour"; no rate before a board has ended.
std::string TallyLine(const StationTally& tally);

// Counts one run's outcomes into tally.
void CountRun(const std::vector<PortOutcome>& outcomes, StationTally& tally);

// The station's exit code so far: the first failure's (a stop is one), 0 while all were ok.
int FirstFailure(int sofar, const std::vector<PortOutcome>& outcomes);

// The block of live lines, for a stream on a terminal that takes ANSI cursor movement.
class LiveBlock {
 public:
  explicit LiveBlock(std::FILE* stream) : stream_(stream) {}
  // Draws lines in place of the ones drawn last (at most ten times a second unless final); a
  // final drawing is left standing, and the next one starts below it.
  void Draw(const std::vector<std::string>& lines, bool final);

 private:
  std::FILE* stream_;
  std::size_t drawn_ = 0;  // lines of the block on the screen, the cursor at its top
  std::chrono::steady_clock::time_point last_{};
};

class StationDisplay {
 public:
  // live: stderr is a terminal that shows the block (not --quiet, not -v); bell: ring at results.
  StationDisplay(bool live, bool bell, bool quiet, bool json);

  bool Live() const { return live_; }
  // Called when a run begins, and with its progress while it lasts (live only).
  void RunBegins(const std::vector<std::string>& ports);
  void Progress(const std::vector<PortProgress>& ports);
  // The run's results: the tally counts them, and they are shown as the mode says.
  void Results(const std::vector<PortOutcome>& outcomes);
  const StationTally& Tally() const;

  // station --on-plug, where boards come and go one by one and side by side: a board's port
  // joins the live lines when it begins and leaves them at its results. The caller serialises
  // the calls.
  void BoardBegins(const std::string& port);
  void BoardProgress(const PortProgress& port);
  void BoardResults(const std::vector<PortOutcome>& outcomes);
  // A line of the station's own, above the live lines (or plain on stderr).
  void Note(const std::string& line);

 private:
  std::vector<std::string> Lines(const std::vector<std::string>& perPort) const;
  void DrawBoards(bool final);

  bool live_, bell_, quiet_, json_;
  LiveBlock block_{stderr};
  StationTally tally_;
  std::vector<std::string> ports_;
  std::vector<PortProgress> boards_;  // --on-plug: the boards being flashed, oldest first
  std::chrono::steady_clock::time_point firstRun_{};
  bool started_ = false;
};
