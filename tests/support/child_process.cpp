/*
 * Starts a program with posix_spawn, reads its output through pipes with a time limit, and makes
 * sure it is reaped. The constructor turns a Launch into file actions, spawns the child and opens
 * a pidfd, so that waiting for output and waiting for the exit both become a poll against a
 * deadline. The wait status is kept once the child is reaped; from then on no call waits for or
 * signals that pid again. RunTool puts the pieces together: it reads to the end of the output
 * first and asks for the exit code afterwards.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_process {

namespace {

using Clock = std::chrono::steady_clock;

// Takes the reason from errno, so it has to be called before anything else can overwrite it.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// A passed deadline must become 0, because poll takes a negative timeout as waiting for ever. The
// upper bound keeps the value within an int.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

// poll on one descriptor until it is ready or the deadline passes; signals do not cut it short.
bool PollUntil(int fd, Clock::time_point deadline) {
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, RemainingMs(deadline));
    // A closed pipe counts as ready too; the read that follows then returns 0 and shows the end.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) Fail("poll");
  }
}

// posix_spawn's file actions, destroyed on every path.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The '=' is kept in the name, so an override of PATH= does not also remove a variable such as
    // PATHEXT.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                      [&](const std::string& o) { return o.starts_with(name); });
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

// The pointers lead into words, which must outlive them and stay unchanged. The closing null is
// how exec finds the end.
std::vector<char*> CStrings(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& w : words) pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) Fail("pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// True means look again, not that data came: an interrupted read adds nothing, and the end of
// input only sets ended_. A read error other than EINTR counts as the end.
bool LineReader::Fill(Clock::time_point deadline) {
  if (ended_ || !PollUntil(fd_.Get(), deadline)) return false;
  char chunk[4096];
  const ssize_t got = ::read(fd_.Get(), chunk, sizeof chunk);
  if (got > 0)
    buffer_.append(chunk, static_cast<std::size_t>(got));
  else if (got == 0 || errno != EINTR)
    ended_ = true;
  return true;
}

std::optional<std::string> LineReader::Next(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The buffer is searched before any wait, so a line already read is returned even with a
    // timeout of 0. For "a\nb" and then the end, the calls give "a", "b" and nullopt; an
    // unfinished line stays buffered when time runs out.
    if (const auto end = buffer_.find('\n'); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    if (ended_) {
      if (buffer_.empty()) return std::nullopt;
      return std::exchange(buffer_, {});
    }
    if (!Fill(deadline)) return std::nullopt;
  }
}

std::string LineReader::Rest(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Fill(deadline)) {
  }
  return std::exchange(buffer_, {});
}

ChildProcess::ChildProcess(const Launch& launch) {
  if (launch.argv.empty()) throw std::logic_error("ChildProcess: no program named");
  SpawnActions actions;
  if (launch.inFd >= 0)
    ::posix_spawn_file_actions_adddup2(actions.Get(), launch.inFd, 0);
  else
    ::posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  // The file actions hold only descriptor numbers, so these pipes must stay open until the spawn.
  // Their write ends close when the constructor returns; left open here, they would keep the
  // reader from ever seeing the end of input.
  std::optional<Pipe> out;
  std::optional<Pipe> err;
  const auto wire = [&](Output how, int target, const std::filesystem::path& file, int given,
                        std::optional<Pipe>& pipe) {
    switch (how) {
      case Output::Inherit: break;
      case Output::Discard: ::posix_spawn_file_actions_addopen(actions.Get(), target, "/dev/null", O_WRONLY, 0); break;
      case Output::File:
        if (file.empty()) throw std::logic_error("ChildProcess: Output::File without a file");
        ::posix_spawn_file_actions_addopen(actions.Get(), target, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case Output::Pipe:
        pipe = MakePipe();
        ::posix_spawn_file_actions_adddup2(actions.Get(), pipe->write.Get(), target);
        break;
      case Output::Given:
        if (given < 0) throw std::logic_error("ChildProcess: Output::Given without a descriptor");
        ::posix_spawn_file_actions_adddup2(actions.Get(), given, target);
        break;
      case Output::Stdout:
        if (target != 2) throw std::logic_error("ChildProcess: Output::Stdout is for stderr");
        ::posix_spawn_file_actions_adddup2(actions.Get(), 1, 2);
        break;
    }
  };
  // The actions run in this order in the child, so stdout must be wired first: Output::Stdout
  // copies whatever descriptor 1 is by then.
  wire(launch.out, 1, launch.outFile, launch.outFd, out);
  wire(launch.err, 2, launch.errFile, launch.errFd, err);
  if (launch.fd3 >= 0) ::posix_spawn_file_actions_adddup2(actions.Get(), launch.fd3, 3);

  std::vector<std::string> argv = launch.argv;
  std::vector<std::string> env = ChildEnvironment(launch.env);
  const auto args = CStrings(argv);
  const auto envp = CStrings(env);
  // posix_spawnp returns the error number instead of setting errno, which is why Fail is not used
  // here.
  const int error = ::posix_spawnp(&pid_, args[0], actions.Get(), nullptr, args.data(), envp.data());
  if (error != 0) throw std::runtime_error("cannot run " + launch.argv[0] + ": " + std::strerror(error));
  exitEvent_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  if (!exitEvent_) {
    const int why = errno;
    // The destructor does not run when a constructor throws, so the child is ended here. errno is
    // saved because Stop's own calls may change it.
    Stop();
    errno = why;
    Fail("pidfd_open for " + launch.argv[0]);
  }
  if (out) stdout_ = std::make_unique<LineReader>(std::move(out->read));
  if (err) stderr_ = std::make_unique<LineReader>(std::move(err->read));
}

ChildProcess::~ChildProcess() {
  if (Running()) Stop();
}

LineReader& ChildProcess::Stdout() {
  if (!stdout_) throw std::logic_error("ChildProcess: stdout is not a pipe");
  return *stdout_;
}

LineReader& ChildProcess::Stderr() {
  if (!stderr_) throw std::logic_error("ChildProcess: stderr is not a pipe");
  return *stderr_;
}

bool ChildProcess::Running() { return !WaitExit(std::chrono::milliseconds(0)); }

std::optional<int> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  // Once the pidfd is readable the child has exited and waitpid returns at once. Without a pidfd
  // the timeout is not used: WNOHANG makes it a single look.
  if (exitEvent_ && !PollUntil(exitEvent_.Get(), Clock::now() + timeout)) return std::nullopt;
  int status = 0;
  pid_t done = -1;
  while ((done = ::waitpid(pid_, &status, exitEvent_ ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == pid_) status_ = status;
  return status_;
}

std::optional<int> ChildProcess::WaitExitCode(std::chrono::milliseconds timeout) {
  const auto status = WaitExit(timeout);
  // A child still running and one ended by a signal both give nullopt; WaitExit tells them apart.
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

void ChildProcess::Signal(int signal) const {
  // After reaping, the system may give the pid to another process, so nothing is sent any more.
  if (!status_) ::kill(pid_, signal);
}

int ChildProcess::Stop() {
  if (status_) return *status_;
  ::kill(pid_, SIGTERM);
  if (WaitExit(std::chrono::seconds(5))) return *status_;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait needs no time limit.
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  return status;
}

ToolResult RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  ChildProcess tool({.argv = argv, .out = Output::Pipe, .err = Output::Stdout});
  ToolResult result;
  // Reading comes before waiting, since a tool that fills the pipe would block and never exit.
  // Both steps share one deadline: if reading takes 90 of 120 seconds, 30 are left for the exit.
  result.Output = tool.Stdout().Rest(timeout);
  if (const auto code = tool.WaitExitCode(std::chrono::milliseconds(RemainingMs(deadline)))) result.ExitCode = *code;
  return result;  // one still running is ended here
}

std::string CommandText(const std::vector<std::string>& argv) {
  std::string text;
  // Nothing is quoted, so an argument with a space in it looks like two.
  for (const auto& a : argv) text += (text.empty() ? "" : " ") + a;
  return text;
}

// Expects the raw status from WaitExit or Stop, not an exit code.
std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + ::strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace test_process
