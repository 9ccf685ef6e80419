#include "command_runner.h"

#include <condition_variable>

#include "flashing.h"
#include "serial/precise_timing.h"
#include "stop_signals.h"

namespace {

// Passes the questions on and keeps the result for the thread that waits for it.
class ResultCatcher : public CommandObserver {
 public:
  explicit ResultCatcher(CommandObserver& observer) : observer_(observer) {}

  std::optional<std::filesystem::path> ChooseFile(const char* pattern) override {
    return observer_.ChooseFile(pattern);
  }
  bool Confirm(const std::string& question) override { return observer_.Confirm(question); }
  void Finished(const CommandResult& result) override {
    // The front end hears first and without the lock, so a slow observer does not block WaitFor,
    // which times out and lets the ticks go on.
    observer_.Finished(result);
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
  CommandObserver& observer_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::optional<CommandResult> result_;
};

}  // namespace

CommandRunner::~CommandRunner() {
  // Stop comes first, or Wait would last as long as the command. A std::thread destroyed while
  // still joinable ends the program.
  Stop();
  Wait();
}

bool CommandRunner::Start(const CommandRequest& request, CommandObserver& observer) {
  if (running_.load()) return false;
  Wait();  // the previous worker has ended; reap it
  stop_.store(false);
  {
    std::lock_guard lock(mutex_);
    progress_ = {};
    stageStart_ = std::chrono::steady_clock::now();
  }
  // Set before the worker exists: Run clears it at its end, and a short command could otherwise be
  // marked as running for good.
  running_.store(true);
  // The stop signals are for the thread that handles them (the front end's), never the worker's.
  const StopSignalsBlocked blocked;
  worker_ = std::thread(&CommandRunner::Run, this, request, std::ref(observer));
  return true;
}

void CommandRunner::Stop() noexcept { stop_.store(true); }

CommandProgress CommandRunner::Progress() const {
  std::lock_guard lock(mutex_);
  CommandProgress progress = progress_;
  progress.StageSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stageStart_).count();
  return progress;
}

void CommandRunner::Wait() {
  // A call from the worker itself, say out of Finished, returns at once, as a thread cannot join
  // itself.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

std::optional<CommandResult> CommandRunner::RunToEnd(const CommandRequest& request, CommandObserver& observer,
                                                    std::chrono::milliseconds interval,
                                                    const std::function<bool(const CommandProgress&)>& tick) {
  ResultCatcher catcher(observer);
  if (!Start(request, catcher)) return std::nullopt;
  std::optional<CommandResult> result;
  while (!(result = catcher.WaitFor(interval)))
    if (tick(Progress())) Stop();
  Wait();
  tick(Progress());
  return result;
}

void CommandRunner::Run(CommandRequest request, CommandObserver& observer) {
  // For the whole command: its pauses sleep, and its reads keep their time-outs.
  const SerialLink::PreciseTiming timing;
  CommandControl control;
  control.Stop = &stop_;
  control.StageBegins = [this](CommandStage stage) { EnterStage(stage); };
  control.Progress = [this](std::uint64_t done, std::uint64_t total, std::uint32_t mismatches) {
    Advance(done, total, mismatches);
  };
  const CommandResult result = RunCommand(request, observer, control);
  observer.Finished(result);
  running_.store(false);
}

void CommandRunner::EnterStage(CommandStage stage) {
  std::lock_guard lock(mutex_);
  if (stage != CommandStage::Finished) progress_ = {};  // the last figures stay readable
  progress_.Stage = stage;
  stageStart_ = std::chrono::steady_clock::now();
}

void CommandRunner::Advance(std::uint64_t done, std::uint64_t total, std::uint32_t mismatches) {
  std::lock_guard lock(mutex_);
  progress_.Done = done;
  progress_.Total = total;
  progress_.Mismatches = mismatches;
}
