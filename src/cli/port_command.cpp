#include "port_command.h"

#include <chrono>
#include <optional>

#include "cli_options.h"
#include "programming/command_runner.h"
#include "programming/command_texts.h"
#include "programming/discard_log.h"
#include "programming/stop_signals.h"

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
