#include "plug_station.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "board_run.h"
#include "command_report.h"
#include "multi_port.h"
#include "output.h"
#include "plug_watch.h"
#include "programming/command_texts.h"
#include "programming/input_file.h"
#include "programming/stop_signals.h"
#include "progress_line.h"
#include "utf8_path.h"

namespace {

// q and Enter on stdin, read as it comes; the end of the input ends nothing (a station run by a
// service has none), only q or a stop signal do.
class QuitKey {
 public:
  int Fd() const { return open_ ? STDIN_FILENO : -1; }
  // Reads what is there; true once a line was q.
  bool Read() {
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      open_ = got < 0 && errno == EINTR;
      return false;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        line_ += buffer[i];
        continue;
      }
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      if (line_ == "q" || line_ == "Q") return true;
      line_.clear();
    }
    return false;
  }

 private:
  bool open_ = true;
  std::string line_;
};

struct Board {
  std::thread Thread;
  std::atomic<bool> Ended = false;
};

class Tally {
 public:
  void Add(const std::vector<PortOutcome>& outcomes, int code) {
    std::lock_guard lock(mutex_);
    for (const auto& outcome : outcomes) (outcome.ExitCode == ExitAllEchoed ? ok_ : failed_)++;
    if (code != 0 && exitCode_ == 0) exitCode_ = code;
  }
  void Refused() {
    std::lock_guard lock(mutex_);
    if (exitCode_ == 0) exitCode_ = ExitUsageOrRefused;
  }
  int ExitCode() {
    std::lock_guard lock(mutex_);
    return exitCode_;
  }
  std::string Line() {
    std::lock_guard lock(mutex_);
    return std::to_string(ok_ + failed_) + " boards: " + std::to_string(ok_) + " ok, " + std::to_string(failed_) +
           " failed";
  }
  std::mutex& PrintMutex() { return print_; }

 private:
  std::mutex mutex_, print_;
  int ok_ = 0, failed_ = 0, exitCode_ = 0;
};

std::string Header(const CliOptions& options, const std::string& name, const std::string& digest) {
  std::string which = options.Match.empty() ? "every USB serial port" : "every port matching " + options.Match;
  std::string named;
  for (const auto& port : options.Ports) named += (named.empty() ? "" : ", ") + port;
  return "zelkaro-cli: station: " + name + ", sha256 " + digest + "; flashes " + which + " plugged in" +
         (named.empty() ? "" : ", and " + named + " now") + "; q and Enter or Ctrl-C ends";
}

}  // namespace

int RunPlugStation(const CliOptions& options, const PortJob& job, const std::string& digest,
                   const std::function<std::optional<LoadedImage>()>& load, ProductionLog* log) {
  const std::string name = EscapeControls(DisplayName(options.File));
  PortChanges changes;  // before the first listing, so that no change after it is missed
  PlugWatch watch(options.Match, options.Ports);
  // Said once the ports there now are known: one plugged in from here on is a board.
  if (!options.Quiet) Print(stderr, EscapeControls(Header(options, name, digest)));
  QuitKey key;
  bool quit = false;
  Tally tally;
  std::list<Board> boards;
  const auto reap = [&] {
    boards.remove_if([](Board& board) {
      if (!board.Ended) return false;
      board.Thread.join();
      return true;
    });
  };

  bool refused = false;
  while (!refused && !quit && StopSignalNumber() == 0) {
    reap();
    for (const auto& port : watch.Poll()) {
      // Each board is checked against the file the station started with, as the Enter mode does.
      const auto now = load();
      if (!now || ImageSha256(*now) != digest) {
        if (now)
          Print(stderr, "zelkaro-cli: error: " + name + " changed since the station started (sha256 " + digest +
                            ", now " + ImageSha256(*now) + "): " + EscapeControls(port.Info.Device) +
                            " not flashed; start the station again to flash the new file");
        tally.Refused();
        refused = true;
        break;
      }
      if (!options.Quiet) {
        const std::string about = PortDescription(port.Info);
        Print(stderr, "zelkaro-cli: station: " + EscapeControls(port.Info.Device) + " plugged in" +
                          (about.empty() ? "" : " (" + EscapeControls(about) + ")") + ": flashing");
      }
      Board& board = boards.emplace_back();
      board.Thread = std::thread([&options, &job, &tally, &board, log, device = port.Info.Device] {
        CliOptions one = options;
        one.Ports = {device};
        PortJob own = job;
        own.Port = device;
        ProgressDisplay quiet(stderr, false);
        try {
          const auto outcomes = RunInWorkers(one, own, quiet, log);
          std::lock_guard lock(tally.PrintMutex());
          tally.Add(outcomes, PrintOutcomes(one, outcomes, log));
        } catch (const std::exception& error) {  // a thread's exception would end the process
          std::lock_guard lock(tally.PrintMutex());
          Print(stderr, "zelkaro-cli: error: " + EscapeControls(device) + ": " + EscapeControls(error.what()));
          tally.Add({PortOutcome{device, ExitWorkerLost}}, ExitWorkerLost);
        }
        board.Ended = true;
      });
    }
    // Asleep until a port may have come or gone, a key, a stop signal, or the next poll.
    pollfd wake[] = {{changes.Fd(), POLLIN, 0}, {key.Fd(), POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
    if (::poll(wake, std::size(wake), static_cast<int>(watch.PollAgainIn().count())) > 0) {
      if (wake[0].revents != 0) changes.Drain();
      if (wake[1].revents != 0) quit = key.Read();
    }
  }
  reap();
  if (!boards.empty() && !options.Quiet && StopSignalNumber() == 0)
    Print(stderr, "zelkaro-cli: station: waiting for " + std::to_string(boards.size()) + " board" +
                      (boards.size() == 1 ? "" : "s") + " being flashed");
  for (auto& board : boards) board.Thread.join();  // a stop signal reaches their workers
  if (!options.Quiet) Print(stderr, "zelkaro-cli: station: " + tally.Line());
  return tally.ExitCode();
}
