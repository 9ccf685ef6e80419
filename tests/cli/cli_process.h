// The built zelkaro-cli and zelkaro-programmer-sim as child processes (posix_spawn), for tests
// of the program as a terminal, a Makefile or a production line runs it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wire.h"

namespace cli_test {

using Bytes = std::vector<std::uint8_t>;

// Generous: two busy CI cores.
constexpr std::chrono::seconds Patience{60};

struct CliRun {
  int ExitCode = -1;  // 128 + the signal when one ended it; -1 when it had to be killed
  std::string Out;
  std::string Err;
};

struct CliLaunch {
  std::vector<std::string> Args;  // after the program's name
  std::vector<std::string> Env;   // NAME=value, replacing or adding to this process's
  bool ErrOnTerminal = false;     // stderr on a pseudo-terminal instead of a pipe
};

// zelkaro-cli running; its output collected as it comes.
class CliProcess {
 public:
  explicit CliProcess(const CliLaunch& launch);  // throws std::runtime_error
  ~CliProcess();                                 // kills it if it still runs
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void Signal(int signal) const;
  // Runs to the end (killed when it takes longer than timeout) and returns everything.
  CliRun Finish(std::chrono::seconds timeout = Patience);

 private:
  bool Pump(std::chrono::milliseconds timeout);  // false once both streams ended
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  CliRun run_;
  bool finished_ = false;
};

CliRun RunCli(const CliLaunch& launch);

// zelkaro-programmer-sim serving a pseudo-terminal linked at link, with its trace and dump in
// files beside it; ended with SIGTERM when it goes.
class SimProcess {
 public:
  SimProcess(const std::filesystem::path& link, const std::vector<std::string>& options = {"--baud", "0"});
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  const std::filesystem::path& Link() const { return link_; }
  Bytes Trace() const;  // every byte received so far, in order
  // The trace once it holds at least n bytes, or as it is after Patience.
  Bytes WaitForTrace(std::size_t n) const;

 private:
  std::filesystem::path link_;
  std::filesystem::path trace_;
  pid_t pid_ = -1;
};

// Another program could take the port now: it opens, and flock(LOCK_EX|LOCK_NB) holds.
bool PortIsFree(const std::filesystem::path& port);

// The port opened and locked as another program holding it would.
class PortHolder {
 public:
  explicit PortHolder(const std::filesystem::path& port);
  ~PortHolder();
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace cli_test
