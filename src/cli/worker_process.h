// A worker: this program started once more for one port of several, as the serial unit holds
// one port per process. The parent reads the worker's stdout, and holds its stdin open until
// the worker is to stop: the worker stops once its input ends, so it also stops cleanly when
// the parent dies.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class WorkerProcess {
 public:
  // args are the words after the program's name. Throws std::runtime_error when it cannot start.
  explicit WorkerProcess(const std::vector<std::string>& args);
  // Waits for the worker if it still runs.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Up to n bytes of the worker's stdout; 0 once it has closed it.
  std::size_t Read(char* buffer, std::size_t n);
  // Asks the worker to stop as Ctrl-C would (by closing its input); it still ends its command
  // cleanly.
  void AskToStop();
  // The worker's exit code once it has ended; 128 + the signal when a signal ended it.
  int Wait();

 private:
#ifdef _WIN32
  void* process_ = nullptr;
  void* output_ = nullptr;
  void* input_ = nullptr;
#else
  int pid_ = -1;
  int output_ = -1;
  int input_ = -1;
#endif
  bool waited_ = false;
  int exitCode_ = 0;
};
