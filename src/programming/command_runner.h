// Runs one command at a time on a worker thread, so a front end stays alive while it runs:
// the front end polls the progress, may ask it to stop, and hears from its observer when it
// has ended. The sequence, its pauses and the bytes on the wire are those of RunCommand.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "command.h"

class CommandRunner {
 public:
  CommandRunner() = default;
  // Stops a command that still runs and waits for it.
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Starts the command; false, doing nothing, while another one runs. The observer and the
  // request's Log must outlive the command.
  bool Start(const CommandRequest& request, CommandObserver& observer);
  // Ends the running command at the next safe point: after the current byte of an upload (the
  // end byte still goes out), or before anything is sent while it loads. Safe in a signal handler.
  void Stop() noexcept;
  bool Running() const noexcept { return running_.load(); }
  CommandProgress Progress() const;
  // Until the worker has ended (its observer's Finished has returned).
  void Wait();
  // Starts the command and follows it to its end on the calling thread: tick hears the
  // progress every interval and once more at the end, and its true stops the command as Stop
  // does. How it ended; nothing, doing nothing, while another command runs.
  std::optional<CommandResult> RunToEnd(const CommandRequest& request, CommandObserver& observer,
                                        std::chrono::milliseconds interval,
                                        const std::function<bool(const CommandProgress&)>& tick);

 private:
  void Run(CommandRequest request, CommandObserver& observer);
  void EnterStage(CommandStage stage);
  void Advance(std::uint64_t done, std::uint64_t total, std::uint32_t mismatches);

  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "Stop() must be safe in a signal handler");

  mutable std::mutex mutex_;
  CommandProgress progress_;
  std::chrono::steady_clock::time_point stageStart_;
};
