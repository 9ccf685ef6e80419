/*
 * Runs zelkaro-cli and the programmer simulator as child processes for tests. CliProcess turns a
 * CliLaunch into a command line and two output streams; Finish drains them against one deadline
 * and makes a CliRun of the text and the wait status. SimProcess starts the simulator on a link
 * and reads back the bytes it traced to a file. PortIsFree and PortHolder take the same exclusive
 * flock, so the one sees what the other holds.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace cli_test {

namespace {

using Clock = std::chrono::steady_clock;
using test_process::ChildProcess;
using test_process::Output;

// Reads errno, so call it directly after the failing call, before another one overwrites it.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

std::vector<std::string> SimArgs(const std::filesystem::path& link, const std::filesystem::path& trace,
                                 const std::vector<std::string>& options) {
  std::vector<std::string> argv{ZELKARO_SIM_PROGRAM, "--link", link.string(), "--trace", trace.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

// A cluster of short options counts when it holds a j: "-qj" gives true, "--jobs" and a lone "-"
// do not, and nothing after "--" is looked at.
bool AsksForJson(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--") return false;
    if (arg == "--json" || (arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg.find('j') != std::string::npos))
      return true;
  }
  return false;
}

}  // namespace

#ifdef ZELKARO_JSON_CONTRACT
bool MeetsJsonContract(const std::string& out) {
  // The script prints what is wrong with each line to the test's output.
  std::FILE* check = ::popen("python3 " ZELKARO_JSON_CONTRACT " objects", "w");
  if (check == nullptr) Fail("python3 " ZELKARO_JSON_CONTRACT);
  std::fwrite(out.data(), 1, out.size(), check);
  // Closing the pipe gives the script its end of input; a script killed by a signal counts as a
  // failed check.
  const int status = ::pclose(check);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

CliProcess::CliProcess(const CliLaunch& launch) : json_(AsksForJson(launch.Args)) {
  std::vector<std::string> argv = launch.Prefix;
  argv.push_back(ZELKARO_CLI_PROGRAM);
  argv.insert(argv.end(), launch.Args.begin(), launch.Args.end());
  test_process::Launch how{.argv = argv, .env = launch.Env, .out = Output::Pipe, .err = Output::Pipe};
  how.inFd = launch.InFd;
  if (!launch.ErrFile.empty()) {
    how.err = Output::File;
    how.errFile = launch.ErrFile;
    errFileGiven_ = true;
  }
  if (!launch.OutFile.empty()) {
    how.out = Output::File;
    how.outFile = launch.OutFile;
    outFileGiven_ = true;
  }
  UniqueFd terminal;
  UniqueFd terminalSide;
  // Comes after ErrFile, so the terminal wins when both are given; Finish tests them in the same
  // order.
  if (launch.ErrOnTerminal) {
    int master = -1;
    int slave = -1;
    // openpty leaves both ends inheritable, hence the close-on-exec flags below: a stray copy of
    // the slave in another child would keep the master from reaching its end.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) Fail("openpty");
    terminal = UniqueFd(master);
    terminalSide = UniqueFd(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    how.err = Output::Given;
    how.errFd = slave;
  }
  child_ = std::make_unique<ChildProcess>(how);
  terminalSide.Reset();  // the child holds its own; the master then reads the end once it has gone
  if (terminal) terminalStream_ = std::make_unique<test_process::LineReader>(std::move(terminal));
}

// On a timeout the child is killed and the run keeps its default ExitCode, with the output read so
// far neither checked nor filtered.
CliRun CliProcess::Finish(std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()); };
  CliRun run;
  // Both at once: a child blocked on a full stderr would never end its stdout.
  std::thread errReader([&] {
    if (errFileGiven_ && !terminalStream_) return;
    test_process::LineReader& err = terminalStream_ ? *terminalStream_ : child_->Stderr();
    run.Err = err.Rest(left());
  });
  if (!outFileGiven_) run.Out = child_->Stdout().Rest(left());
  // The thread writes run.Err and reads through the child, so it must end before either is touched
  // again.
  errReader.join();
  // Draining may have used up the deadline, which makes left() negative; the wait then gets 0.
  const auto status = child_->WaitExit(std::max(left(), std::chrono::milliseconds(0)));
  if (!status) {
    child_->Signal(SIGKILL);
    child_->Stop();
    return run;
  }
  // As in a shell, exit code 3 stays 3 and an end by SIGTERM (15) becomes 143.
  run.ExitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : WIFSIGNALED(*status) ? 128 + WTERMSIG(*status) : -1;
#ifdef ZELKARO_JSON_CONTRACT
  if (json_) {
    EXPECT_TRUE(MeetsJsonContract(run.Out)) << "zelkaro-cli's JSON, field by field:\n" << run.Out;
  }
#endif
  // No test of the command line is about the link's timing (the late answers have theirs).
  run.Out = WithoutLateAnswers(std::move(run.Out));
  run.Err = WithoutLateAnswers(std::move(run.Err));
  return run;
}

CliRun RunCli(const CliLaunch& launch) { return CliProcess(launch).Finish(); }

SimProcess::SimProcess(const std::filesystem::path& link, const std::vector<std::string>& options)
    : link_(link),
      trace_(link.string() + ".trace"),
      child_({.argv = SimArgs(link, trace_, options), .out = Output::Pipe, .err = Output::Discard}) {
  // Its first line, the port's path, says it serves.
  if (!child_.Stdout().Next(Patience)) throw std::runtime_error("zelkaro-programmer-sim did not start");
}

Bytes SimProcess::Trace() const { return TraceBytes(ReadTraceFile(trace_)); }

// After Patience it returns what there is, so the result can be shorter than n, and also longer.
Bytes SimProcess::WaitForTrace(std::size_t n) const {
  const auto deadline = Clock::now() + Patience;
  Bytes trace = Trace();
  while (trace.size() < n && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    trace = Trace();
  }
  return trace;
}

bool PortIsFree(const std::filesystem::path& port) {
  const UniqueFd fd(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  return fd && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

// The lock belongs to this open descriptor, so PortIsFree answers false even within the same
// process. LOCK_NB makes a port already held throw at once instead of blocking.
PortHolder::PortHolder(const std::filesystem::path& port)
    : fd_(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (!fd_) Fail("open " + port.string());
  if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) Fail("flock " + port.string());
}


}  // namespace cli_test
