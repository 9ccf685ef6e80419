// The one way the tests start programs: posix_spawn with an argument vector (no shell sees the
// paths), output wired to pipes, files or nowhere, and the child ended and reaped on every path.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace test_process {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};
Pipe MakePipe();  // both ends close-on-exec; throws std::runtime_error

// Lines from a pipe, read as they come.
class LineReader {
 public:
  explicit LineReader(UniqueFd fd) : fd_(std::move(fd)) {}
  // The next complete line without its '\n' (a last unfinished one at the end of input);
  // nullopt at the end of input or when the time is up.
  std::optional<std::string> Next(std::chrono::milliseconds timeout);
  // Everything up to the end of input, or what came until the time was up.
  std::string Rest(std::chrono::milliseconds timeout);
  bool Ended() const { return ended_; }

 private:
  bool Fill(std::chrono::steady_clock::time_point deadline);

  UniqueFd fd_;
  std::string buffer_;
  bool ended_ = false;
};

enum class Output {
  Discard,  // /dev/null
  Inherit,  // this process's own
  Pipe,     // read through ChildProcess::Stdout() / Stderr()
  File,     // Launch::outFile / errFile, created or truncated
  Stdout,   // stderr only: wherever stdout goes
  Given,    // Launch::outFd / errFd, this process's descriptor (a pty's slave, say)
};

struct Launch {
  std::vector<std::string> argv;  // argv[0] is looked up on PATH
  std::vector<std::string> env;   // NAME=value entries that replace or extend this environment
  Output out = Output::Discard;
  Output err = Output::Inherit;
  std::filesystem::path outFile;
  std::filesystem::path errFile;
  int outFd = -1;
  int errFd = -1;
  int fd3 = -1;  // handed to the child as its fd 3
  int inFd = -1;  // the child's stdin (a pipe's read end, say); /dev/null when -1
};

// A child on /dev/null for its stdin unless given one; ended (SIGTERM, then SIGKILL) and reaped when it goes.
class ChildProcess {
 public:
  explicit ChildProcess(const Launch& launch);  // throws std::runtime_error naming the program
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  LineReader& Stdout();  // throws std::logic_error unless out was Output::Pipe
  LineReader& Stderr();  // throws std::logic_error unless err was Output::Pipe
  bool Running();
  // The wait status once the child has exited, or nullopt if it still runs after the time.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  // The exit code, or nullopt when it did not exit normally (a signal) within the time.
  std::optional<int> WaitExitCode(std::chrono::milliseconds timeout);
  void Signal(int signal) const;
  // SIGTERM, SIGKILL if it lingers; the wait status.
  int Stop();

 private:
  pid_t pid_ = -1;
  UniqueFd exitEvent_;  // a pidfd: readable once the child has exited
  std::optional<int> status_;
  std::unique_ptr<LineReader> stdout_;
  std::unique_ptr<LineReader> stderr_;
};

struct ToolResult {
  int ExitCode = -1;   // -1 when the program did not exit normally in time
  std::string Output;  // its stdout and stderr together
};

// Runs a tool to its end and collects what it printed; one that overstays the time is ended.
ToolResult RunTool(const std::vector<std::string>& argv,
                   std::chrono::milliseconds timeout = std::chrono::minutes(2));

// "a b c": the command line of argv, for messages.
std::string CommandText(const std::vector<std::string>& argv);

// A wait status as words: "exit 1", "signal Terminated".
std::string DescribeStatus(int status);

}  // namespace test_process
