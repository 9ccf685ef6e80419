#include "port_command.h"

#include <chrono>
#include <optional>

#include "cli_options.h"
#include "command_report.h"
#include "programming/command_runner.h"
#include "programming/command_texts.h"
#include "programming/discard_log.h"
#include "programming/stop_signals.h"
#include "stderr_buffer.h"
#include "step_log.h"

namespace {

constexpr auto TickInterval = std::chrono::milliseconds(100);

// The command line's answers: the FILE given, and yes to an incomplete file (the result line
// carries the warning instead).
class GivenFileObserver : public CommandObserver {
 public:
  explicit GivenFileObserver(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<std::filesystem::path> ChooseFile(const char*) override { return file_; }
  bool Confirm(const std::string&) override { return true; }
  void Finished(const CommandResult&) override {}

 private:
  std::filesystem::path file_;
};

}  // namespace

CommandRunner& ProcessRunner() {
  static CommandRunner runner;
  // Made after the runner, so it ends first at exit: no handler reaches a runner that is gone.
  static const StopSignalRegistration signalsStop(runner);
  return runner;
}

CommandResult RunPortJob(const PortJob& job, const std::function<void(const CommandProgress&)>& tick,
                         const std::atomic<bool>* stopWhen) {
  DiscardLog dump;  // the command line shows no dump here
  GivenFileObserver observer(job.File);
  CommandRequest request(dump);
  request.Kind = job.Kind;
  request.PortMode = PortModeFor(job.Port);
  if (const std::string why = UnpluggedReason(request.PortMode); !why.empty()) {
    CommandResult unplugged;
    unplugged.Kind = job.Kind;
    unplugged.Port = PortNameOf(request.PortMode);
    unplugged.Outcome = CommandOutcome::PortNotOpened;
    unplugged.PortFailure = why;
    return unplugged;
  }
  request.PaceBinaryLoad = false;  // no dump to pace; the wire is the same
  request.RequirePort = true;
  request.Image = job.Image;
  const CommandTrace trace = VerboseTrace(job.Port, job.Verbose, ProcessStderrBuffer());
  if (job.Verbose > 0) request.Trace = &trace;

  const auto result = ProcessRunner().RunToEnd(request, observer, TickInterval, [&](const CommandProgress& p) {
    tick(p);
    return stopWhen != nullptr && stopWhen->load();
  });
  if (result) return *result;
  CommandResult busy;
  busy.Kind = job.Kind;
  busy.Port = job.Port;
  busy.Outcome = CommandOutcome::Failed;
  busy.Error = "another command is still running";
  return busy;
}

namespace {

// Only bytes that did not echo back are tried again: a port that did not open or went away,
// a stop, or a refused file would fail the same way.
bool WorthAnotherTry(const CommandResult& result, const std::atomic<bool>* stopWhen) {
  return result.Outcome == CommandOutcome::Done && !result.Upload.Failed.empty() && StopSignalNumber() == 0 &&
         (stopWhen == nullptr || !stopWhen->load());
}

}  // namespace

TriedResult RunPortJobWithRetries(const PortJob& job, int retries,
                                  const std::function<void(const CommandProgress&)>& tick,
                                  const std::function<void(const CommandResult&, int)>& failedTry,
                                  const std::atomic<bool>* stopWhen) {
  TriedResult tried{RunPortJob(job, tick, stopWhen), 1};
  while (tried.Try <= retries && WorthAnotherTry(tried.Result, stopWhen)) {
    failedTry(tried.Result, tried.Try);
    tried.Result = RunPortJob(job, tick, stopWhen);
    ++tried.Try;
  }
  return tried;
}

std::string FailedTryLine(const CommandResult& result, int tryNumber, int tries) {
  return "zelkaro-cli: warning: try " + std::to_string(tryNumber) + " of " + std::to_string(tries) +
         " failed: " + ResultLine(result) + "; erasing and flashing again";
}
