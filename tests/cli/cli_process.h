// The built zelkaro-cli and zelkaro-programmer-sim as child processes, for tests of the
// program as a terminal, a Makefile or a production line runs it. Both run on the tests' one
// way of starting programs, test_process::ChildProcess.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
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
  std::filesystem::path OutFile;  // stdout into this file (/dev/full, say) instead of a pipe
  std::vector<std::string> Prefix;  // a program that runs zelkaro-cli: taskset -c 0,1, say
  std::filesystem::path ErrFile;    // stderr into this file instead of a pipe
  int InFd = -1;                    // stdin from this descriptor instead of /dev/null
};

// zelkaro-cli running; its output collected as it comes.
class CliProcess {
 public:
  explicit CliProcess(const CliLaunch& launch);  // throws std::runtime_error
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  pid_t Pid() const { return child_->Pid(); }
  void Signal(int signal) const { child_->Signal(signal); }
  // Runs to the end (killed when it takes longer than timeout) and returns everything.
  CliRun Finish(std::chrono::seconds timeout = Patience);

 private:
  std::unique_ptr<test_process::ChildProcess> child_;
  std::unique_ptr<test_process::LineReader> terminalStream_;  // stderr's pty, when on one
  bool outFileGiven_ = false;
  bool errFileGiven_ = false;
  bool json_ = false;  // its stdout is checked against the JSON contract at its end
};

// Every line of out is an object json_contract.py's field table allows; what is wrong is
// printed. In the tests only (the benchmarks time their runs).
bool MeetsJsonContract(const std::string& out);

CliRun RunCli(const CliLaunch& launch);

// zelkaro-programmer-sim serving a pseudo-terminal linked at link, with its trace and dump in
// files beside it; ended with SIGTERM when it goes.
class SimProcess {
 public:
  SimProcess(const std::filesystem::path& link, const std::vector<std::string>& options = {"--baud", "0"});

  const std::filesystem::path& Link() const { return link_; }
  Bytes Trace() const;  // every byte received so far, in order
  // The trace once it holds at least n bytes, or as it is after Patience.
  Bytes WaitForTrace(std::size_t n) const;

 private:
  std::filesystem::path link_;
  std::filesystem::path trace_;
  test_process::ChildProcess child_;
};

// Another program could take the port now: it opens, and flock(LOCK_EX|LOCK_NB) holds.
bool PortIsFree(const std::filesystem::path& port);

// The port opened and locked as another program holding it would.
class PortHolder {
 public:
  explicit PortHolder(const std::filesystem::path& port);

 private:
  UniqueFd fd_;
};

}  // namespace cli_test
