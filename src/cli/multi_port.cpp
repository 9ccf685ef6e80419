#include "multi_port.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "command_report.h"
#include "json_text.h"
#include "port_command.h"
#include "programming/command_texts.h"
#include "programming/stop_signals.h"
#include "terminal.h"
#include "worker_process.h"
#include "worker_protocol.h"

namespace {

constexpr auto TickInterval = std::chrono::milliseconds(100);

struct Worker {
  std::string Port;
  std::unique_ptr<WorkerProcess> Process;
  std::string StartError;
  WorkerMessages Messages;  // guarded by the shared mutex
  bool Ended = false;       // its output has closed; guarded too
  std::thread Reader;
};

std::vector<std::string> WorkerArgs(const CliOptions& options, const std::string& port) {
  std::vector<std::string> args{CliCommandName(*options.Command), "--port", port, "--worker"};
  if (options.Command == CliCommand::Flash) {
    args.insert(args.end(), {"--format", FormatName(FormatOf(options)), "--", options.File.string()});
  }
  return args;
}

PortOutcome Unreported(const std::string& port, const std::string& what, int exitCode) {
  PortOutcome outcome;
  outcome.Port = port;
  outcome.ExitCode = exitCode;
  outcome.Trouble = true;
  outcome.Line = EscapeControls(port + ": error: " + what);
  outcome.Json = JsonObject()
                     .Add("port", port)
                     .Add("outcome", "failed")
                     .Add("exit_code", std::int64_t{exitCode})
                     .Add("error", what)
                     .Add("message", outcome.Line)
                     .Text();
  return outcome;
}

}  // namespace

std::vector<PortOutcome> RunInWorkers(const CliOptions& options, CommandKind kind, ProgressDisplay& display) {
  ProcessRunner();  // a stop signal is then noted, to be passed on to every worker
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Worker> workers(options.Ports.size());

  for (std::size_t i = 0; i < workers.size(); ++i) {
    Worker& worker = workers[i];
    worker.Port = options.Ports[i];
    try {
      worker.Process = std::make_unique<WorkerProcess>(WorkerArgs(options, worker.Port));
    } catch (const std::exception& error) {
      worker.StartError = error.what();
      worker.Ended = true;
      continue;
    }
    worker.Reader = std::thread([&worker, &mutex, &changed] {
      std::string pending;
      char buffer[4096];
      while (const std::size_t got = worker.Process->Read(buffer, sizeof buffer)) {
        pending.append(buffer, got);
        std::lock_guard lock(mutex);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
          worker.Messages.Take(pending.substr(0, end));
      }
      std::lock_guard lock(mutex);
      worker.Ended = true;
      changed.notify_all();
    });
  }

  bool stopPassedOn = false;
  const auto allEnded = [&] {
    for (const auto& worker : workers)
      if (!worker.Ended) return false;
    return true;
  };
  // Woken by a worker's end; the progress line is redrawn on the tick, as often as it may be.
  for (;;) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, TickInterval);
    if (StopSignalNumber() != 0 && !stopPassedOn) {
      for (auto& worker : workers)
        if (worker.Process && !worker.Ended) worker.Process->AskToStop();
      stopPassedOn = true;
    }
    if (allEnded()) break;
    if (display.Enabled()) {
      std::vector<PortProgress> progress;
      for (const auto& worker : workers)
        progress.push_back({worker.Port, kind, worker.Messages.Progress(), worker.Ended});
      lock.unlock();
      display.Show(ProgressLine(progress, TerminalColumns(stderr) - 1));
    }
  }

  std::vector<PortOutcome> outcomes;
  for (auto& worker : workers) {
    if (!worker.Process) {
      outcomes.push_back(Unreported(worker.Port, worker.StartError, ExitNotEchoed));
      continue;
    }
    worker.Reader.join();
    const int exitCode = worker.Process->Wait();
    if (const auto told = worker.Messages.Outcome())
      outcomes.push_back(*told);
    else
      outcomes.push_back(Unreported(worker.Port, "its worker process ended without a result (exit code " +
                                                     std::to_string(exitCode) + ")",
                                    exitCode == 0 ? 1 : exitCode));
  }
  return outcomes;
}
