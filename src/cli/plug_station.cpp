#include "plug_station.h"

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
#include "production_log.h"
#include "programming/stop_signals.h"
#include "progress_line.h"
#include "station_display.h"
#include "station_keys.h"
#include "terminal.h"
#include "utf8_path.h"
#include "wake_wait.h"

namespace {

struct Board {
  std::thread Thread;
  std::atomic<bool> Ended = false;
};

std::string Header(const CliOptions& options, const std::string& name, const std::string& digest) {
  std::string which = options.Match.empty() ? "every USB serial port" : "every port matching " + EscapeControls(options.Match);
  const std::string named = PortList(options.Ports);
  return StationHeader(name, digest, "flashes " + which + " plugged in" + (named.empty() ? "" : ", and " + named + " now"));
}

WakeHandle StopWake() {
#ifdef _WIN32
  return StopSignalEvent();
#else
  return StopSignalFd();
#endif
}

}  // namespace

int RunPlugStation(const CliOptions& options, const PortJob& job, const std::string& digest,
                   const std::function<std::optional<LoadedImage>()>& load, ProductionLog* log) {
  const std::string name = EscapeControls(DisplayName(options.File));
  PortChanges changes;  // before the first listing, so that no change after it is missed
  PlugWatch watch(options.Match, options.Ports);
  // Said once the ports there now are known: one plugged in from here on is a board.
  if (!options.Quiet) Print(stderr, Header(options, name, digest));
  StationKeys keys('\n', false);  // only q (or Ctrl-C) ends it
  const bool bell = IsTerminal(stderr) && !options.Quiet;
  std::mutex shown;  // the boards' threads take turns at the display and the exit code
  StationDisplay display(bell && options.Verbose == 0 && TakesCursorMoves(stderr), bell, options.Quiet, options.Json);
  int exitCode = 0;
  int boardsFlashed = 0;
  bool logFailed = false;
  std::list<Board> boards;
  const auto reap = [&] {
    boards.remove_if([](Board& board) {
      if (!board.Ended) return false;
      board.Thread.join();
      return true;
    });
  };

  bool refused = false;
  const auto ended = [&] {
    std::lock_guard lock(shown);
    return refused || logFailed || keys.Ended() || StopSignalNumber() != 0;
  };
  while (!ended()) {
    reap();
    for (const auto& port : watch.Poll()) {
      // Each board is checked against the file the station started with, as the Enter mode does.
      const auto now = load();
      if (!now || ImageSha256(*now) != digest) {
        std::lock_guard lock(shown);
        if (now)
          display.Note("zelkaro-cli: error: " + name + " changed since the station started (sha256 " + digest +
                       ", now " + ImageSha256(*now) + "): " + EscapeControls(port.Info.Device) +
                       " not flashed; start the station again to flash the new file");
        exitCode = FirstFailure(exitCode, {PortOutcome{"", ExitUsageOrRefused}});
        refused = true;
        break;
      }
      Board& board = boards.emplace_back();
      {
        std::lock_guard lock(shown);
        if (!options.Quiet) {
          const std::string about = PortDescription(port.Info);
          display.Note("zelkaro-cli: station: " + EscapeControls(port.Info.Device) + " plugged in" +
                       (about.empty() ? "" : " (" + EscapeControls(about) + ")") + ": flashing");
        }
        display.BoardBegins(port.Info.Device);  // the rate counts from the first board
        ++boardsFlashed;
      }
      board.Thread = std::thread([&, &board = board, device = port.Info.Device] {
        CliOptions one = options;
        one.Ports = {device};
        PortJob own = job;
        own.Port = device;
        one.TryWarnings = !display.Live();  // the live lines own the terminal; the log has every try
        const ProgressView view = [&](const std::vector<PortProgress>& ports) {
          std::lock_guard lock(shown);
          for (const auto& progress : ports) display.BoardProgress(progress);
        };
        std::vector<PortOutcome> outcomes;
        try {
          outcomes = RunInWorkers(one, own, display.Live() ? view : ProgressView{}, log);
        } catch (const std::exception& error) {  // a thread's exception would end the process
          outcomes = {PortOutcome{device, ExitWorkerLost, "zelkaro-cli: error: " + EscapeControls(device) + ": " +
                                                              EscapeControls(error.what()),
                                  true}};
        }
        std::lock_guard lock(shown);
        display.BoardResults(outcomes);
        exitCode = FirstFailure(exitCode, outcomes);
        if (log != nullptr && !log->Failure().empty() && !logFailed) {
          display.Note("zelkaro-cli: error: " + EscapeControls(log->Failure()));
          exitCode = FirstFailure(exitCode, {PortOutcome{"", ExitOutputFailed}});
          logFailed = true;  // no board more without its log line
        }
        board.Ended = true;
      });
    }
    // Asleep until a port may have come or gone, a key, a stop signal, or the next poll.
    if (WaitForWake({changes.Wake(), keys.EndWake(), StopWake()}, watch.PollAgainIn()) == 0) changes.Drain();
  }
  reap();
  if (!boards.empty() && !options.Quiet && StopSignalNumber() == 0) {
    std::lock_guard lock(shown);
    display.Note("zelkaro-cli: station: waiting for " + std::to_string(boards.size()) + " board" +
                 (boards.size() == 1 ? "" : "s") + " being flashed");
  }
  for (auto& board : boards) board.Thread.join();  // a stop signal reaches their workers
  if (!options.Quiet)
    Print(stderr, "zelkaro-cli: station: " + std::to_string(boardsFlashed) + (boardsFlashed == 1 ? " board: " : " boards: ") +
                      TallyLine(display.Tally()));
  return exitCode;
}
