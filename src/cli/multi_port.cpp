#include "multi_port.h"

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "command_report.h"
#include "port_command.h"
#include "production_log.h"
#include "programming/command_texts.h"
#include "programming/stop_signals.h"
#include "terminal.h"
#include "utf8_path.h"
#include "worker_process.h"
#include "worker_protocol.h"

namespace {

constexpr auto TickInterval = std::chrono::milliseconds(100);

// Its reader thread keeps a reference to it, so it must not move while that thread runs.
struct Worker {
  std::string Port;
  std::unique_ptr<WorkerProcess> Process;
  std::string StartError;
  WorkerMessages Messages;  // guarded by the shared mutex
  bool Garbled = false;     // it sent what is none of our messages; guarded too
  bool Ended = false;       // its output has closed; guarded too
  std::thread Reader;
  std::chrono::steady_clock::time_point Started, Closed;  // its start, and its output's end
};

std::vector<std::string> WorkerArgs(const CliOptions& options, const std::string& port) {
  std::vector<std::string> args{CliCommandName(*options.Command), "--port", port, "--worker"};
  // Its verbose lines go to the stderr it shares with this process, buffered in it as here.
  for (int level = 0; level < options.Verbose; ++level) args.push_back("--verbose");
  if (!options.TryWarnings) args.push_back("--no-try-warnings");
  if (options.Command == CliCommand::Flash) {
    args.insert(args.end(), {"--format", FormatName(FormatOf(options)), "--retries", std::to_string(options.Retries),
                             "--", Utf8Of(options.File)});
  }
  return args;
}

// What the parent knows of a port whose worker did not tell its outcome.
CommandResult Known(const PortJob& job, const std::string& port, const CommandProgress& last, std::string why,
                    double seconds) {
  CommandResult known;
  known.Kind = job.Kind;
  known.Port = PortNameOf(PortModeFor(port));
  known.Outcome = CommandOutcome::Failed;
  known.Error = std::move(why);
  known.Seconds = seconds;
  // The port must have opened for the command to get past its opening.
  known.PortOpened = last.Stage > CommandStage::OpeningPort && last.Stage != CommandStage::Finished;
  // The counts are taken over only from the uploading stage; in another stage Done and Total need
  // not be bytes sent.
  if (last.Stage == CommandStage::Uploading) {
    known.Upload.Sent = static_cast<std::uint32_t>(last.Done);
    known.Upload.Total = static_cast<std::uint32_t>(last.Total);
  }
  return known;
}

// Reads the worker's fields without the mutex, so its reader must have been joined first.
std::string LostWhy(const Worker& worker, int exitCode) {
  std::string why;
  // Asked first, because such a worker was killed from here and its exit code would tell of that
  // kill, not of the cause.
  if (worker.Garbled) {
    why = "its worker process sent what is not a worker's message, and was ended";
  } else {
#ifndef _WIN32
    // Codes above 128 are read as 128 plus the signal: 139 gives signal 11.
    if (exitCode > 128)
      why = "its worker process was ended by signal " + std::to_string(exitCode - 128) + " (" +
            strsignal(exitCode - 128) + ") without a result";
#endif
    if (why.empty()) why = "its worker process ended without a result (exit code " + std::to_string(exitCode) + ")";
  }
  const CommandProgress& last = worker.Messages.Progress();
  if (last.Stage == CommandStage::Uploading)
    why += ", after at least " + std::to_string(last.Done) + " of " + std::to_string(last.Total) +
           " bytes; the chip holds a partial program";
  else if (last.Stage == CommandStage::Erasing)
    why += " while erasing";
  return why;
}

// Reads a worker's messages until its pipe ends, and kills one that sends what is none of ours.
void StartReader(Worker& worker, std::mutex& mutex, std::condition_variable& changed) {
  worker.Reader = std::thread([&worker, &mutex, &changed] {
    MessageLines lines;
    char buffer[4096];
    bool fine = true;
    while (fine) {
      const std::size_t got = worker.Process->Read(buffer, sizeof buffer);
      if (got == 0) break;
      std::lock_guard lock(mutex);
      fine = lines.Feed(buffer, got, [&](std::string_view line) { return worker.Messages.Take(line); });
    }
    if (!fine) worker.Process->Kill();
    std::lock_guard lock(mutex);
    worker.Garbled = !fine;
    worker.Ended = true;
    worker.Closed = std::chrono::steady_clock::now();
    changed.notify_all();
  });
}

}  // namespace

std::vector<PortOutcome> RunInWorkers(const CliOptions& options, const PortJob& job, const ProgressView& view,
                                      ProductionLog* log) {
  ProcessRunner();  // a stop signal is then noted, to be passed on to every worker
  const std::string image = job.Image ? ImageMessage(*job.Image) : "";
  const std::string digest = job.Image ? ImageSha256(*job.Image) : "";
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Worker> workers(options.Ports.size());

  for (std::size_t i = 0; i < workers.size(); ++i) {
    Worker& worker = workers[i];
    worker.Port = options.Ports[i];
    worker.Started = std::chrono::steady_clock::now();
    try {
      worker.Process = std::make_unique<WorkerProcess>(WorkerArgs(options, worker.Port));
    } catch (const std::exception& error) {
      worker.StartError = error.what();
      worker.Ended = true;
      continue;
    }
    // One that cannot take it says so itself, or ends without a result.
    worker.Process->Send(image);
    // A thread that cannot start ends its worker here: the workers begun before it run on and
    // their threads are joined as usual, instead of being torn down unjoined.
    try {
      StartReader(worker, mutex, changed);
    } catch (const std::system_error& error) {
      worker.Process->Kill();
      worker.StartError = std::string("its reader thread did not start: ") + error.what();
      worker.Ended = true;
    }
  }

  bool stopPassedOn = false;
  const auto allEnded = [&] {
    for (const auto& worker : workers)
      if (!worker.Ended) return false;
    return true;
  };
  // Appended outside the lock: a slow disk holds up no worker's messages.
  const auto appendLogLines = [&](std::unique_lock<std::mutex>& lock) {
    std::vector<std::string> lines;
    for (auto& worker : workers)
      for (auto& line : worker.Messages.TakeLogLines()) lines.push_back(std::move(line));
    if (log == nullptr || lines.empty()) return;
    lock.unlock();
    for (const auto& line : lines) log->Append(line);
    lock.lock();
  };
  // Woken by a worker's end; the progress line is redrawn on the tick, as often as it may be.
  for (;;) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, TickInterval);
    appendLogLines(lock);
    if (StopSignalNumber() != 0 && !stopPassedOn) {
      for (auto& worker : workers)
        if (worker.Process && !worker.Ended) worker.Process->AskToStop();
      stopPassedOn = true;
    }
    if (allEnded()) break;
    if (view) {
      std::vector<PortProgress> progress;
      for (const auto& worker : workers) {
        const auto told = worker.Messages.Outcome();
        progress.push_back({worker.Port, job.Kind, worker.Messages.Progress(), worker.Ended,
                            told && told->ExitCode == ExitStopped});
      }
      lock.unlock();
      view(progress);
    }
  }

  for (auto& worker : workers)
    if (worker.Reader.joinable()) worker.Reader.join();
  {
    std::unique_lock lock(mutex);
    appendLogLines(lock);
  }
  std::vector<PortOutcome> outcomes;
  for (auto& worker : workers) {
    if (!worker.Process) {
      outcomes.push_back(OutcomeOf(Known(job, worker.Port, {}, worker.StartError, 0), Utf8Of(options.File), digest));
      continue;
    }
    const int exitCode = worker.Process->Wait();
    const double seconds = std::chrono::duration<double>(worker.Closed - worker.Started).count();
    const auto told = worker.Garbled ? std::nullopt : worker.Messages.Outcome();
    if (told)
      outcomes.push_back(*told);
    else
      outcomes.push_back(LostWorkerOutcome(
          Known(job, worker.Port, worker.Messages.Progress(), LostWhy(worker, exitCode), seconds),
          Utf8Of(options.File), digest));
  }
  return outcomes;
}
