#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace cli_test {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what, int error = errno) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(overrides.begin(), overrides.end(), [&](const std::string& o) { return o.starts_with(name); }))
      env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return pointers;
}

struct Actions {
  Actions() { ::posix_spawn_file_actions_init(&a); }
  ~Actions() { ::posix_spawn_file_actions_destroy(&a); }
  posix_spawn_file_actions_t a;
};

pid_t Spawn(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env,
            int in, int out, int err) {
  Actions actions;
  ::posix_spawn_file_actions_adddup2(&actions.a, in, 0);
  ::posix_spawn_file_actions_adddup2(&actions.a, out, 1);
  ::posix_spawn_file_actions_adddup2(&actions.a, err, 2);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions.a, nullptr, Pointers(argv).data(),
                                  Pointers(env).data());
  if (error != 0) Fail("posix_spawn " + program, error);
  return pid;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

int DevNull(int flags) {
  const int fd = ::open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) Fail("open /dev/null");
  return fd;
}

}  // namespace

CliProcess::CliProcess(const CliLaunch& launch) {
  int outPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) Fail("pipe2");
  int errRead = -1;
  int errWrite = -1;
  if (launch.ErrOnTerminal) {
    if (::openpty(&errRead, &errWrite, nullptr, nullptr, nullptr) != 0) Fail("openpty");
    ::fcntl(errRead, F_SETFD, FD_CLOEXEC);
    ::fcntl(errWrite, F_SETFD, FD_CLOEXEC);
  } else {
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) Fail("pipe2");
    errRead = errPipe[0];
    errWrite = errPipe[1];
  }
  const int in = DevNull(O_RDONLY);
  std::vector<std::string> argv{"zelkaro-cli"};
  argv.insert(argv.end(), launch.Args.begin(), launch.Args.end());
  pid_ = Spawn(ZELKARO_CLI_PROGRAM, argv, Environment(launch.Env), in, outPipe[1], errWrite);
  ::close(in);
  ::close(outPipe[1]);
  ::close(errWrite);
  out_ = outPipe[0];
  err_ = errRead;
}

CliProcess::~CliProcess() {
  if (!finished_) {
    ::kill(pid_, SIGKILL);
    WaitStatus(pid_);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

void CliProcess::Signal(int signal) const { ::kill(pid_, signal); }

bool CliProcess::Pump(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (out_ < 0 && err_ < 0) return false;
  if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return true;
  int* ends[2] = {&out_, &err_};
  std::string* texts[2] = {&run_.Out, &run_.Err};
  for (int i = 0; i < 2; ++i) {
    if (*ends[i] < 0 || fds[i].revents == 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(*ends[i], buffer, sizeof buffer);
    if (got > 0) {
      texts[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {  // a pty's master reads EIO once the child has gone
      ::close(*ends[i]);
      *ends[i] = -1;
    }
  }
  return out_ >= 0 || err_ >= 0;
}

CliRun CliProcess::Finish(std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline && Pump(std::chrono::milliseconds(100))) {
  }
  if (out_ >= 0 || err_ >= 0) ::kill(pid_, SIGKILL);
  const int code = WaitStatus(pid_);
  finished_ = true;
  run_.ExitCode = Clock::now() < deadline ? code : -1;
  return run_;
}

CliRun RunCli(const CliLaunch& launch) { return CliProcess(launch).Finish(); }

SimProcess::SimProcess(const std::filesystem::path& link, const std::vector<std::string>& options)
    : link_(link), trace_(link.string() + ".trace") {
  int outPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) Fail("pipe2");
  std::vector<std::string> argv{"zelkaro-programmer-sim", "--link", link.string(), "--trace", trace_.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  const int in = DevNull(O_RDONLY);
  const int err = DevNull(O_WRONLY);
  pid_ = Spawn(ZELKARO_SIM_PROGRAM, argv, Environment({}), in, outPipe[1], err);
  ::close(in);
  ::close(err);
  ::close(outPipe[1]);
  // Its first line, the port's path, says it serves.
  char c = 0;
  while (::read(outPipe[0], &c, 1) == 1 && c != '\n') {
  }
  ::close(outPipe[0]);
  if (c != '\n') throw std::runtime_error("zelkaro-programmer-sim did not start");
}

SimProcess::~SimProcess() {
  ::kill(pid_, SIGTERM);
  WaitStatus(pid_);
}

Bytes SimProcess::Trace() const { return TraceBytes(ReadTraceFile(trace_)); }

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
  const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

PortHolder::PortHolder(const std::filesystem::path& port) {
  fd_ = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) Fail("open " + port.string());
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) Fail("flock " + port.string());
}

PortHolder::~PortHolder() { ::close(fd_); }

}  // namespace cli_test
