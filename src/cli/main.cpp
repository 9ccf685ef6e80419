// zelkaro-cli: flash, erase, check and list ports from a terminal, a Makefile or a production
// line. The same commands, texts and bytes on the wire as the window, without a window.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "check_command.h"
#include "cli_options.h"
#include "command_report.h"
#include "output.h"
#include "programming/command_texts.h"
#include "programming/flashing.h"
#include "programming/load_error.h"
#include "programming/vector_log.h"
#include "board_run.h"
#include "multi_port.h"
#include "port_command.h"
#include "port_presence.h"
#include "ports_command.h"
#include "station_command.h"
#include "production_log.h"
#include "progress_line.h"
#include "serial/serial_link.h"
#include "terminal.h"
#include "utf8_path.h"
#include "windows_console.h"
#include "worker_protocol.h"
#include "zelkaro/version.h"

namespace {

CommandResult Unstarted(CommandKind kind, const std::string& port, CommandOutcome outcome, const std::string& error) {
  CommandResult result;
  result.Kind = kind;
  result.Port = PortNameOf(PortModeFor(port));
  result.Outcome = outcome;
  result.Error = error;
  return result;
}

// A worker reports to its parent on stdout and draws nothing. Its input brings the image to
// flash, then is the parent's word to stop: once it ends (the parent closed it, or died) the
// command stops as on Ctrl-C.
int RunAsWorker(const CliOptions& options, CommandKind kind) {
  PortJob job{kind, options.Ports.front(), options.File, std::nullopt, options.Verbose};
  CommandResult result;
  int tryNumber = 1;
  const std::string file = Utf8Of(options.File);
  std::string digest;
  const UsbIdentity usb = UsbIdentityOf(job.Port);
  // Every try's log line goes to the parent, which alone writes the log.
  const auto tellLogLine = [&](const CommandResult& tried, int n) {
    WriteText(stdout, LogMessage(LogLine(tried, usb, file, digest, n)));
    std::fflush(stdout);
  };
  if (kind != CommandKind::Erase && !(job.Image = ReadImageMessage(stdin))) {
    result = Unstarted(kind, job.Port, CommandOutcome::Failed, "no image came from the parent process");
  } else {
    if (job.Image) digest = ImageSha256(*job.Image);
    static std::atomic<bool> inputEnded{false};
    std::thread([] {
      while (std::fgetc(stdin) != EOF) {
      }
      inputEnded.store(true);
    }).detach();
    const TriedResult tried = RunPortJobWithRetries(
        job, options.Retries,
        [](const CommandProgress& p) {
          WriteText(stdout, ProgressMessage(p));
          std::fflush(stdout);
        },
        // The parent's stderr is this one's: the warning reaches the user directly.
        [&](const CommandResult& failed, int n) {
          tellLogLine(failed, n);
          if (options.TryWarnings) Print(stderr, FailedTryLine(failed, n, 1 + options.Retries));
        },
        &inputEnded);
    result = tried.Result;
    tryNumber = tried.Try;
    tellLogLine(result, tryNumber);
  }
  const PortOutcome outcome = OutcomeOf(result, file, digest, tryNumber);
  WriteText(stdout, OutcomeMessage(outcome));
  std::fflush(stdout);
  return outcome.ExitCode;
}

// The flash commands read and check their file once, here, and every port gets exactly that
// image: a file rewritten while the ports start cannot give two chips two programs. A file
// refused is said once, and every port's JSON object tells it.
std::vector<PortOutcome> LoadFlashImage(const CliOptions& options, CommandKind kind, PortJob& job) {
  std::vector<PortOutcome> refusals;
  try {
    VectorLog dump;  // the command line shows no dump here
    job.Image = LoadFlashFile(kind, options.File, dump);
    return refusals;
  } catch (const std::exception& error) {
    const auto outcome = dynamic_cast<const LoadError*>(&error) ? CommandOutcome::Refused : CommandOutcome::Failed;
    Print(stderr, "zelkaro-cli: error: " + EscapeControls(ErrorText(error.what())));
    for (const auto& port : options.Ports) {
      refusals.push_back(OutcomeOf(Unstarted(kind, port, outcome, error.what()), Utf8Of(options.File)));
      refusals.back().Line.clear();
    }
  }
  return refusals;
}

int RunOnPorts(CliOptions options) {
  const CommandKind kind = options.Command == CliCommand::Erase ? CommandKind::Erase : FlashKindOf(FormatOf(options));
  if (options.Ports.empty()) options.Ports.push_back("COM2");
  SerialLink::ClockStart();
  if (options.Worker) return RunAsWorker(options, kind);

  // Opened before anything is sent: a log that cannot be written stops the run before it starts.
  std::optional<ProductionLog> log;
  if (!OpenLog(options, log)) return ExitUsageOrRefused;
  PortJob job{kind, options.Ports.front(), options.File, std::nullopt};
  std::vector<PortOutcome> outcomes;
  if (kind != CommandKind::Erase) outcomes = LoadFlashImage(options, kind, job);
  if (outcomes.empty() && options.WaitForPort) WaitForPorts(options.Ports, *options.WaitForPort, options.Quiet);
  if (outcomes.empty()) outcomes = RunBoard(options, job, log ? &*log : nullptr);
  return PrintOutcomes(options, outcomes, log ? &*log : nullptr);
}

int Run(const CliOptions& options) {
  if (options.Help) {
    WriteText(stdout, UsageText(options.Command));
    return 0;
  }
  if (options.Version) {
    Print(stdout, std::string("zelkaro-cli ") + ZelkaroVersion);
    return 0;
  }
  switch (*options.Command) {
    case CliCommand::Check: return RunCheck(options);
    case CliCommand::Ports: return RunPorts(options);
    case CliCommand::Station: return RunStation(options);
    case CliCommand::Flash:
    case CliCommand::Erase: return RunOnPorts(options);
  }
  return ExitUsageOrRefused;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  // A reader that went away (a closed pipe) must not end an upload before its end byte.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CommandStarted();
  const std::vector<std::string> args = CommandLineArguments(argc, argv);
  int exitCode = ExitNotEchoed;
  try {
    CliOptions options = ParseCliOptions(args);
    ApplyPortEnvironment(options, std::getenv("ZELKARO_PORT"));
    exitCode = Run(options);
  } catch (const UsageError& error) {
    const char* command = error.Command ? CliCommandName(*error.Command) : nullptr;
    Print(stderr, UsageErrorLine(error.what(), command));
    if (JsonAsked(args)) Print(stdout, UsageErrorJson(error.what(), command));
    exitCode = ExitUsageOrRefused;
  } catch (const std::exception& error) {
    Print(stderr, "zelkaro-cli: error: " + EscapeControls(ErrorText(error.what())));
    exitCode = ExitNotEchoed;
  }
  // With --json each object's exit_code is the process's: a stderr that cannot be written
  // does not change it.
  if (const auto failure = OutputFailure(!JsonAsked(args))) {
    WriteText(stderr, "zelkaro-cli: error: cannot write the output: " + *failure + "\n");
    return ExitOutputFailed;
  }
  return exitCode;
}
