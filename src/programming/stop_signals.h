// Ctrl-C, a closed terminal, a logout's SIGTERM: each stops the running command the way Stop
// does, so the end byte still goes out and the port is released, instead of the process dying
// mid-byte with the port held. The front end then ends with a non-zero status.
#pragma once

class CommandRunner;

// From now on SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl-C, Ctrl-Break and the console
// closing) stop the runner's command. Call once; the runner must outlive the process's use of it.
void StopCommandsOnSignals(CommandRunner& runner);

// The signal that asked to stop, or 0 when none came.
int StopSignalNumber();
// What a program stopped by it exits with: 128 + its number, as a shell reports it.
inline int StopSignalExitCode() { return 128 + StopSignalNumber(); }

// POSIX: a descriptor that becomes readable once a stop signal came, for an event loop that
// must wake for it. -1 where there is none.
int StopSignalFd();
