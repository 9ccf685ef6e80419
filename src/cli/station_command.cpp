#include "station_command.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "board_run.h"
#include "command_report.h"
#include "output.h"
#ifndef _WIN32
#include "plug_station.h"
#endif
#include "port_command.h"
#include "port_presence.h"
#include "production_log.h"
#include "programming/command_texts.h"
#include "programming/flashing.h"
#include "programming/input_file.h"
#include "programming/stop_signals.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "utf8_path.h"

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(100);

// The user's lines on stdin, read on a thread of their own so that a stop signal is seen while
// the station waits. Each Enter is one board, even one pressed while a board runs.
class StationInput {
 public:
  StationInput() {
    std::thread([this] {
      std::string line;
      for (int c; (c = std::fgetc(stdin)) != EOF;) {
        if (c != '\n') {
          line += static_cast<char>(c);
          continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::lock_guard lock(mutex_);
        lines_.push_back(std::exchange(line, {}));
        changed_.notify_all();
      }
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    }).detach();  // blocked in a read until the process ends
  }

  // The next line; nullopt once the input has ended or a stop signal came.
  std::optional<std::string> Next() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (StopSignalNumber() != 0) return std::nullopt;
      if (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
      }
      if (ended_) return std::nullopt;
      changed_.wait_for(lock, PollInterval);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

std::string PortList(const std::vector<std::string>& ports) {
  std::string list;
  for (const auto& port : ports) list += (list.empty() ? "" : ", ") + port;
  return EscapeControls(list);
}

}  // namespace

int RunStation(CliOptions options) {
  if (options.Ports.empty() && !options.OnPlug) options.Ports.push_back("COM2");
  SerialLink::ClockStart();
  ProcessRunner();  // Ctrl-C between boards ends the station; during one it stops that board
  const CommandKind kind = FlashKindOf(FormatOf(options));
  const std::string name = EscapeControls(DisplayName(options.File));

  std::optional<ProductionLog> log;
  if (!OpenLog(options, log)) return ExitUsageOrRefused;
  // Read and checked once; before each board read again, and refused if it is no longer the same.
  const auto load = [&]() -> std::optional<LoadedImage> {
    try {
      VectorLog dump;
      return LoadFlashFile(kind, options.File, dump);
    } catch (const std::exception& error) {
      Print(stderr, "zelkaro-cli: error: " + EscapeControls(ErrorText(error.what())));
      return std::nullopt;
    }
  };
  PortJob job{kind, options.Ports.empty() ? "" : options.Ports.front(), options.File, load()};
  if (!job.Image) return ExitUsageOrRefused;
  const std::string digest = ImageSha256(*job.Image);
#ifndef _WIN32
  if (options.OnPlug) {
    CliOptions flash = options;  // its workers are flash workers
    flash.Command = CliCommand::Flash;
    return RunPlugStation(flash, job, digest, load, log ? &*log : nullptr);
  }
#endif
  if (!options.Quiet)
    Print(stderr, "zelkaro-cli: station: " + name + ", sha256 " + digest + "; Enter flashes the next board on " +
                      PortList(options.Ports) + ", q and Enter or Ctrl-C ends");

  CliOptions flash = options;  // each board is a flash, and its workers are flash workers
  flash.Command = CliCommand::Flash;
  StationInput input;
  int exitCode = 0;
  int boards = 0, ok = 0, failed = 0;
  while (const auto line = input.Next()) {
    if (*line == "q" || *line == "Q") break;
    const auto now = load();
    if (!now) {
      exitCode = exitCode != 0 ? exitCode : ExitUsageOrRefused;
      break;
    }
    if (const std::string nowDigest = ImageSha256(*now); nowDigest != digest) {
      Print(stderr, "zelkaro-cli: error: " + name + " changed since the station started (sha256 " + digest +
                        ", now " + nowDigest + "): not flashed; start the station again to flash the new file");
      exitCode = exitCode != 0 ? exitCode : ExitUsageOrRefused;
      break;
    }
    if (options.WaitForPort) WaitForPorts(options.Ports, *options.WaitForPort, options.Quiet);
    ++boards;
    const auto outcomes = RunBoard(flash, job, log ? &*log : nullptr);
    const int code = PrintOutcomes(flash, outcomes, log ? &*log : nullptr);
    for (const auto& outcome : outcomes) (outcome.ExitCode == ExitAllEchoed ? ok : failed)++;
    if (code != 0 && exitCode == 0) exitCode = code;
    // A stop during the board ends the station too; a log that cannot be written ends it.
    if (StopSignalNumber() != 0 || code == ExitOutputFailed) break;
  }
  if (!options.Quiet)
    Print(stderr, "zelkaro-cli: station: " + std::to_string(boards) + " runs: " + std::to_string(ok) + " ok, " +
                      std::to_string(failed) + " failed");
  return exitCode;
}
