#include "stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <mutex>
#include <thread>

#include "command_runner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

std::atomic<CommandRunner*> stopTarget{nullptr};
std::atomic<int> stopSignal{0};
// Handlers between reading the target and their last use of it: a registration that ends
// waits for them, so none can reach a runner that is gone.
std::atomic<int> handlersRunning{0};
static_assert(std::atomic<CommandRunner*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

// The target as a handler sees it, held until the handler's end.
class HeldTarget {
 public:
  // Counted first, then read: a registration that ends after the count went up waits for this
  // handler, and one that ended before it has already taken its runner out of the target.
  HeldTarget() {
    handlersRunning.fetch_add(1);
    runner_ = stopTarget.load();
  }
  ~HeldTarget() { handlersRunning.fetch_sub(1); }
  HeldTarget(const HeldTarget&) = delete;
  HeldTarget& operator=(const HeldTarget&) = delete;
  CommandRunner* Runner() const { return runner_; }

 private:
  CommandRunner* runner_ = nullptr;
};

#ifdef _WIN32
HANDLE StopEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // lives with the process
  return event;
}
#endif

void AskToStop(int signal, CommandRunner* runner) {
  stopSignal.store(signal);
  if (runner != nullptr) runner->Stop();
#ifdef _WIN32
  if (StopEvent() != nullptr) SetEvent(StopEvent());
#endif
}

#ifdef _WIN32

// Windows ends the process as soon as a close, logoff or shutdown handler returns, and allows
// it a few seconds at most: hold it until the command has sent its end byte and let the port go.
void WaitForTheStop(CommandRunner* runner) {
  constexpr int GraceMs = 4000;
  for (int waited = 0; runner != nullptr && runner->Running() && waited < GraceMs; waited += 10) Sleep(10);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const HeldTarget target;
  switch (event) {
    case CTRL_C_EVENT: AskToStop(SIGINT, target.Runner()); return TRUE;
    case CTRL_BREAK_EVENT: AskToStop(SIGTERM, target.Runner()); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      AskToStop(SIGTERM, target.Runner());
      WaitForTheStop(target.Runner());
      return TRUE;
    default: return FALSE;
  }
}

#else

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int wakePipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  {
    const HeldTarget target;
    AskToStop(signal, target.Runner());
  }
  const char byte = 1;
  [[maybe_unused]] const auto ignored = ::write(wakePipe[1], &byte, 1);
  errno = saved;
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : StopSignals) sigaddset(&set, signal);
  return set;
}

#endif

// The handlers are installed by the first registration that lives and taken away by the last.
std::mutex registrationsMutex;
int registrations = 0;
#ifndef _WIN32
struct sigaction replaced[std::size(StopSignals)];
#endif

}  // namespace

StopSignalRegistration::StopSignalRegistration(CommandRunner& runner) : runner_(runner) {
  const std::lock_guard lock(registrationsMutex);
  stopTarget.store(&runner);
  if (registrations++ > 0) return;
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  // The pipe stays for the process: an event loop may still hold its descriptor.
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(StopSignals); ++i) ::sigaction(StopSignals[i], &action, &replaced[i]);
#endif
}

StopSignalRegistration::~StopSignalRegistration() {
  {
    const std::lock_guard lock(registrationsMutex);
    CommandRunner* mine = &runner_;
    // A newer registration keeps its target.
    stopTarget.compare_exchange_strong(mine, nullptr);
    if (--registrations == 0) {
#ifdef _WIN32
      SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
      for (std::size_t i = 0; i < std::size(StopSignals); ++i) ::sigaction(StopSignals[i], &replaced[i], nullptr);
#endif
    }
  }
  while (handlersRunning.load() != 0) std::this_thread::yield();
}

#ifdef _WIN32
StopSignalsBlocked::StopSignalsBlocked() = default;
StopSignalsBlocked::~StopSignalsBlocked() = default;
#else
StopSignalsBlocked::StopSignalsBlocked() {
  const sigset_t stop = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &stop, &before_);
}
StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
#endif

int StopSignalNumber() { return stopSignal.load(); }

#ifdef _WIN32
void* StopSignalEvent() { return StopEvent(); }
#endif

int StopSignalFd() {
#ifdef _WIN32
  return -1;
#else
  return wakePipe[0];
#endif
}
