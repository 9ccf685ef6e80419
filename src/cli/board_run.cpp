/*
 * Runs one job on the chosen port or ports, then prints the outcomes and reduces them to an exit
 * code. OpenLog's false means stop before anything is sent. RunBoard and PrintOutcomes share the
 * log through a pointer, null when none is kept, so a failure to write it surfaces only after the
 * run.
 */
#include "board_run.h"

#include <algorithm>
#include <cstdio>

#include "command_report.h"
#include "multi_port.h"
#include "output.h"
#include "production_log.h"
#include "programming/command_texts.h"
#include "progress_line.h"
#include "stderr_buffer.h"
#include "terminal.h"
#include "utf8_path.h"

std::vector<PortOutcome> RunBoard(const CliOptions& options, const PortJob& job, ProductionLog* log,
                                  const ProgressView& view) {
  const std::string digest = job.Image ? ImageSha256(*job.Image) : "";
  // Looked up only for a logged run on a single port; otherwise the identity stays empty.
  const UsbIdentity usb = log != nullptr && options.Ports.size() == 1 ? UsbIdentityOf(job.Port) : UsbIdentity{};
  const auto logged = [&](const CommandResult& tried, int n) {
    if (log != nullptr) log->Append(LogLine(tried, usb, Utf8Of(options.File), digest, n));
  };
  std::vector<PortOutcome> outcomes;
  // Verbose lines are the progress then: a bar redrawn in place would cut through them.
  ProgressDisplay display(stderr, !view && IsTerminal(stderr) && !options.Quiet && options.Verbose == 0);
  // A caller's view replaces the bar. The bar's line stays one column short of the terminal's
  // width, so that it does not wrap.
  const ProgressView show = view ? view : [&](const std::vector<PortProgress>& ports) {
    if (display.Enabled()) display.Show(ProgressLine(ports, TerminalColumns(stderr) - 1));
  };
  if (options.Ports.size() == 1) {
    PortJob traced = job;
    traced.Verbose = options.Verbose;
    // With Retries at 2, a first failure is reported as try 1 of 3. The bar is cleared before that
    // warning, so the two do not share a line.
    const TriedResult tried = RunPortJobWithRetries(
        traced, options.Retries,
        [&](const CommandProgress& p) { show({{job.Port, job.Kind, p, false}}); },
        [&](const CommandResult& failed, int n) {
          logged(failed, n);
          display.Clear();
          if (options.TryWarnings) Print(stderr, FailedTryLine(failed, n, 1 + options.Retries));
        });
    logged(tried.Result, tried.Try);
    outcomes.push_back(OutcomeOf(tried.Result, Utf8Of(options.File), digest, tried.Try));
  } else {
    // An empty view tells the workers' side that nobody shows progress.
    outcomes = RunInWorkers(options, job, display.Enabled() || view ? show : ProgressView{}, log);
  }
  display.Clear();
  // The result lines come after the steps' (the workers' are written by the time they end).
  if (options.Verbose > 0) ProcessStderrBuffer().Flush(StderrBuffer::DrainTime);
  return outcomes;
}

// The highest code wins: outcomes of 0, 2 and 1 give 2. No outcomes and no log failure give 0.
int PrintOutcomes(const CliOptions& options, const std::vector<PortOutcome>& outcomes, ProductionLog* log) {
  int exitCode = 0;
  for (const auto& outcome : outcomes) {
    // A refused file has no line of its own: it was said once already.
    if (!outcome.Line.empty() && outcome.Trouble)
      Print(stderr, outcome.Line);
    else if (!outcome.Line.empty() && !options.Quiet && !options.Json)
      Print(stdout, outcome.Line);
    if (options.Json) Print(stdout, outcome.Json);
    exitCode = std::max(exitCode, outcome.ExitCode);
  }
  if (log != nullptr && !log->Failure().empty()) {
    Print(stderr, "zelkaro-cli: error: " + EscapeControls(log->Failure()));
    exitCode = std::max(exitCode, ExitOutputFailed);
  }
  return exitCode;
}

// True with log left empty when no log was asked for.
bool OpenLog(const CliOptions& options, std::optional<ProductionLog>& log) {
  if (options.Log.empty()) return true;
  try {
    log.emplace(options.Log);
    return true;
  } catch (const std::exception& error) {
    Print(stderr, "zelkaro-cli: error: " + EscapeControls(error.what()) + "; nothing sent");
    return false;
  }
}
