// A worker: this program started once more for one port of several, as the serial unit holds
// one port per process. The parent reads the worker's stdout, and holds its stdin open until
// the worker is to stop: the worker stops once its input ends, so it also stops cleanly when
// the parent dies. Before that, the input carries what the worker needs from the parent (the
// image to flash).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#ifdef _WIN32
// Owns one Windows HANDLE and closes it when it goes.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(void* handle) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  void* Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void* Release();
  void Reset();

 private:
  void* handle_ = nullptr;
};
using WorkerEnd = OwnedHandle;
#else
#include "platform/unique_fd.h"
using WorkerEnd = UniqueFd;
#endif

class WorkerProcess {
 public:
  // args are the words after the program's name. Throws std::runtime_error when it cannot start.
  explicit WorkerProcess(const std::vector<std::string>& args);
  // Waits for the worker if it still runs.
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  // Writes all of bytes to the worker's stdin; false when it cannot (the worker has gone, or
  // has been asked to stop).
  bool Send(const std::string& bytes);
  // Up to n bytes of the worker's stdout; 0 once it has closed it.
  std::size_t Read(char* buffer, std::size_t n);
  // Asks the worker to stop as Ctrl-C would (by closing its input); it still ends its command
  // cleanly.
  void AskToStop();
  // Ends the worker at once, for one that broke the protocol.
  void Kill();
  // The worker's exit code once it has ended; 128 + the signal when a signal ended it.
  int Wait();

 private:
#ifdef _WIN32
  OwnedHandle process_;
#else
  int pid_ = -1;
#endif
  WorkerEnd output_;
  WorkerEnd input_;
  bool waited_ = false;
  int exitCode_ = 0;
};
