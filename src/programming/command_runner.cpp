#include "command_runner.h"

#include "flashing.h"
#include "stop_signals.h"

CommandRunner::~CommandRunner() {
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
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void CommandRunner::Run(CommandRequest request, CommandObserver& observer) {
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
