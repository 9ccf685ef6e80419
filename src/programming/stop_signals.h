// Ctrl-C, a closed terminal, a logout's SIGTERM: each stops the running command the way Stop
// does, so the end byte still goes out and the port is released, instead of the process dying
// mid-byte with the port held. The front end then ends with a non-zero status.
#pragma once

#ifndef _WIN32
#include <csignal>
#endif

class CommandRunner;

// While it lives, SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl-C, Ctrl-Break and the console
// closing) stop the runner's command. Its end points the signals away from the runner before
// the runner can go, and waits for a handler still running on another thread. The newest
// registration is the one whose runner stops; when the last one ends, the handlers that were
// there before the first are back (the console handler is removed). The runner must outlive it.
class StopSignalRegistration {
 public:
  explicit StopSignalRegistration(CommandRunner& runner);
  ~StopSignalRegistration();
  StopSignalRegistration(const StopSignalRegistration&) = delete;
  StopSignalRegistration& operator=(const StopSignalRegistration&) = delete;

 private:
  CommandRunner& runner_;
};

// POSIX: the stop signals blocked on the calling thread while it lives, so that a thread it
// starts meanwhile inherits them blocked and the handler never runs there. Nothing on Windows,
// whose console handler has a thread of its own.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
#ifndef _WIN32
  sigset_t before_{};
#endif
};

// The signal that asked to stop, or 0 when none came.
int StopSignalNumber();
// What a program stopped by it exits with: 128 + its number, as a shell reports it.
inline int StopSignalExitCode() { return 128 + StopSignalNumber(); }

// POSIX: a descriptor that becomes readable once a stop signal came, for an event loop that
// must wake for it. -1 where there is none.
int StopSignalFd();
#ifdef _WIN32
// A manual-reset event set once a stop signal came, for a loop that waits on handles.
void* StopSignalEvent();
#endif
