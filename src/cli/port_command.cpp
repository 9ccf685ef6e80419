#include "port_command.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "cli_options.h"
#include "programming/command_runner.h"
#include "programming/stop_signals.h"
#include "programming/vector_log.h"

namespace {

constexpr auto TickInterval = std::chrono::milliseconds(100);

// The command line's answers: the FILE given, and yes to an incomplete file (the result line
// carries the warning instead).
class GivenFileObserver : public CommandObserver {
 public:
  explicit GivenFileObserver(std::filesystem::path file) : file_(std::move(file)) {}

  std::optional<std::filesystem::path> ChooseFile(const char*) override { return file_; }
  bool Confirm(const std::string&) override { return true; }
  void Finished(const CommandResult& result) override {
    std::lock_guard lock(mutex_);
    result_ = result;
    finished_.notify_all();
  }

  // The result once the command has ended, or nothing when the time passed first.
  std::optional<CommandResult> WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, timeout, [&] { return result_.has_value(); });
    return result_;
  }

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::optional<CommandResult> result_;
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
  VectorLog dump;  // written by the worker only, and not read: the command line shows no dump here
  GivenFileObserver observer(job.File);
  CommandRequest request;
  request.Kind = job.Kind;
  request.PortMode = PortModeFor(job.Port);
  request.DumpLog = &dump;
  request.PaceBinaryLoad = false;  // no dump to pace; the wire is the same
  request.RequirePort = true;

  CommandRunner& runner = ProcessRunner();
  if (!runner.Start(request, observer)) {
    CommandResult busy;
    busy.Kind = job.Kind;
    busy.Outcome = CommandOutcome::Failed;
    busy.Error = "another command is still running";
    return busy;
  }
  std::optional<CommandResult> result;
  for (;;) {
    if (stopWhen != nullptr && stopWhen->load()) runner.Stop();
    if ((result = observer.WaitFor(TickInterval))) break;
    tick(runner.Progress());
  }
  runner.Wait();
  tick(runner.Progress());
  return *result;
}
