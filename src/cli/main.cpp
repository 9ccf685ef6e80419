// zelkaro-cli: flash, erase, check and list ports from a terminal, a Makefile or a production
// line. The same commands, texts and bytes on the wire as the window, without a window.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "check_command.h"
#include "cli_options.h"
#include "command_report.h"
#include "programming/command_texts.h"
#include "multi_port.h"
#include "port_command.h"
#include "ports_command.h"
#include "progress_line.h"
#include "serial/serial_link.h"
#include "terminal.h"
#include "worker_protocol.h"
#include "zelkaro/version.h"

namespace {

void Print(std::FILE* stream, const std::string& line) {
  std::fputs((line + "\n").c_str(), stream);
  std::fflush(stream);
}

PortJob JobFor(const CliOptions& options, CommandKind kind, const std::string& port) {
  return {kind, port, options.File};
}

// A worker reports to its parent on stdout and draws nothing. Its input is the parent's word
// to stop: once it ends (the parent closed it, or died) the command stops as on Ctrl-C.
int RunAsWorker(const CliOptions& options, CommandKind kind) {
  static std::atomic<bool> inputEnded{false};
  std::thread([] {
    while (std::fgetc(stdin) != EOF) {
    }
    inputEnded.store(true);
  }).detach();
  const CommandResult result = RunPortJob(
      JobFor(options, kind, options.Ports.front()),
      [](const CommandProgress& p) {
        std::fputs(ProgressMessage(p).c_str(), stdout);
        std::fflush(stdout);
      },
      &inputEnded);
  const PortOutcome outcome = OutcomeOf(result, options.File.string());
  std::fputs(OutcomeMessage(outcome).c_str(), stdout);
  std::fflush(stdout);
  return outcome.ExitCode;
}

int RunOnPorts(CliOptions options) {
  const CommandKind kind = options.Command == CliCommand::Erase ? CommandKind::Erase : FlashKindOf(FormatOf(options));
  if (options.Ports.empty()) options.Ports.push_back("COM2");
  SerialLink::ClockStart();
  if (options.Worker) return RunAsWorker(options, kind);

  ProgressDisplay display(stderr, IsTerminal(stderr) && !options.Quiet);
  std::vector<PortOutcome> outcomes;
  if (options.Ports.size() == 1) {
    const std::string& port = options.Ports.front();
    const CommandResult result = RunPortJob(JobFor(options, kind, port), [&](const CommandProgress& p) {
      if (display.Enabled()) display.Show(ProgressLine({{port, kind, p, false}}, TerminalColumns(stderr) - 1));
    });
    outcomes.push_back(OutcomeOf(result, options.File.string()));
  } else {
    outcomes = RunInWorkers(options, kind, display);
  }
  display.Clear();

  int exitCode = 0;
  for (const auto& outcome : outcomes) {
    if (outcome.Trouble)
      Print(stderr, outcome.Line);
    else if (!options.Quiet && !options.Json)
      Print(stdout, outcome.Line);
    if (options.Json) Print(stdout, outcome.Json);
    exitCode = std::max(exitCode, outcome.ExitCode);
  }
  return exitCode;
}

int Run(const CliOptions& options) {
  if (options.Help) {
    std::fputs(UsageText(options.Command).c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    Print(stdout, std::string("zelkaro-cli ") + ZelkaroVersion);
    return 0;
  }
  switch (*options.Command) {
    case CliCommand::Check: return RunCheck(options);
    case CliCommand::Ports: return RunPorts(options);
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
  try {
    return Run(ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc)));
  } catch (const UsageError& error) {
    const std::string help = error.Command ? std::string(" ") + CliCommandName(*error.Command) : "";
    // The message repeats the user's words: a control character in them must not reach the terminal.
    Print(stderr, "zelkaro-cli: " + EscapeControls(error.what()) + "\nTry 'zelkaro-cli" + help + " --help'.");
    return ExitUsageOrRefused;
  } catch (const std::exception& error) {
    Print(stderr, "zelkaro-cli: error: " + EscapeControls(error.what()));
    return ExitNotEchoed;
  }
}
