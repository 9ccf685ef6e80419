#include "stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include "command_runner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::atomic<CommandRunner*> stopTarget{nullptr};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<CommandRunner*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from a signal handler");

void AskToStop(int signal) {
  stopSignal.store(signal);
  if (CommandRunner* runner = stopTarget.load()) runner->Stop();
}

#ifdef _WIN32

// Windows ends the process as soon as a close, logoff or shutdown handler returns, and allows
// it a few seconds at most: hold it until the command has sent its end byte and let the port go.
void WaitForTheStop() {
  constexpr int GraceMs = 4000;
  CommandRunner* runner = stopTarget.load();
  for (int waited = 0; runner != nullptr && runner->Running() && waited < GraceMs; waited += 10) Sleep(10);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: AskToStop(SIGINT); return TRUE;
    case CTRL_BREAK_EVENT: AskToStop(SIGTERM); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      AskToStop(SIGTERM);
      WaitForTheStop();
      return TRUE;
    default: return FALSE;
  }
}

#else

int wakePipe[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  AskToStop(signal);
  const char byte = 1;
  [[maybe_unused]] const auto ignored = ::write(wakePipe[1], &byte, 1);
  errno = saved;
}

#endif

}  // namespace

void StopCommandsOnSignals(CommandRunner& runner) {
  stopTarget.store(&runner);
#ifdef _WIN32
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  if (wakePipe[0] < 0 && ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
#endif
}

int StopSignalNumber() { return stopSignal.load(); }

int StopSignalFd() {
#ifdef _WIN32
  return -1;
#else
  return wakePipe[0];
#endif
}
