#include "station_command.h"

#include <cstdio>
#include <optional>
#include <string>

#include "board_run.h"
#include "command_report.h"
#include "output.h"
#include "plug_station.h"
#include "port_command.h"
#include "port_presence.h"
#include "production_log.h"
#include "programming/command_texts.h"
#include "programming/flashing.h"
#include "programming/input_file.h"
#include "programming/stop_signals.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "station_display.h"
#include "station_keys.h"
#include "terminal.h"
#include "utf8_path.h"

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
  // --json: the log's lines on stdout, with or without a log file.
  if (options.Json) {
    if (!log) log.emplace();
    log->CopyTo(stdout);
  }
  if (options.OnPlug) {
    CliOptions flash = options;  // its workers are flash workers
    flash.Command = CliCommand::Flash;
    return RunPlugStation(flash, job, digest, load, log ? &*log : nullptr);
  }
  if (!options.Quiet)
    Print(stderr, StationHeader(name, digest,
                                TriggerKeyName(options.Trigger) + " flashes the next board on " + PortList(options.Ports)));

  CliOptions flash = options;  // each board is a flash, and its workers are flash workers
  flash.Command = CliCommand::Flash;
  StationKeys keys(options.Trigger);
  const bool bell = IsTerminal(stderr) && !options.Quiet;
  StationDisplay display(bell && options.Verbose == 0 && TakesCursorMoves(stderr), bell, options.Quiet, options.Json);
  flash.TryWarnings = !display.Live();
  int exitCode = 0;
  int boards = 0;
  while (keys.NextBoard()) {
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
    display.RunBegins(options.Ports);
    const auto outcomes = RunBoard(flash, job, log ? &*log : nullptr,
                                   display.Live() ? ProgressView([&](const auto& ports) { display.Progress(ports); })
                                                  : ProgressView{});
    display.Results(outcomes);
    int code = FirstFailure(0, outcomes);
    if (log && !log->Failure().empty()) {
      Print(stderr, "zelkaro-cli: error: " + EscapeControls(log->Failure()));
      code = ExitOutputFailed;
    }
    exitCode = FirstFailure(exitCode, {PortOutcome{"", code}});
    // A stop during the board ends the station too; a log that cannot be written ends it.
    if (StopSignalNumber() != 0 || code == ExitOutputFailed) break;
  }
  if (!options.Quiet)
    Print(stderr, "zelkaro-cli: station: " + std::to_string(boards) + (boards == 1 ? " run: " : " runs: ") +
                      TallyLine(display.Tally()));
  return exitCode;
}
