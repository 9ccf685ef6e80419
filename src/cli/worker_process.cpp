/*
 * Starts the program again as a child process with its stdin and stdout on two pipes, through
 * CreateProcessW on Windows and posix_spawn elsewhere. The constructor keeps just the parent's
 * ends: input_ to write and output_ to read. AskToStop closes input_, and Send then has nowhere to
 * write. Wait collects the exit code once and keeps it, and Kill does nothing after that. The
 * destructor asks and then waits, so it blocks until the child has ended.
 */
#include "worker_process.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "serial/wide_text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

#ifdef _WIN32

// Closes the handle held so far before taking the other's. Without the self test, Reset would
// close the very handle being kept.
OwnedHandle& OwnedHandle::operator=(OwnedHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = other.Release();
  }
  return *this;
}

void* OwnedHandle::Release() {
  void* handle = handle_;
  handle_ = nullptr;
  return handle;
}

void OwnedHandle::Reset() {
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

namespace {

// In UTF-8, as every argument: the folder's name may be outside the ANSI code page.
std::string SelfPath() {
  std::wstring path(32768, L'\0');  // the longest path Windows has
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path too long for the buffer comes back cut, with the buffer's size as its length, so that
  // is refused along with 0.
  if (length == 0 || length >= path.size()) throw std::runtime_error("cannot find zelkaro-cli's own program file");
  path.resize(length);
  return Narrow(path);
}

// One argument as the C runtime splits a command line: quotes around it, backslashes doubled
// where a quote follows them.
std::string Quoted(const std::string& arg) {
  // Backslashes are held back until the next character shows whether they need doubling. An empty
  // argument still gives a pair of quotes, so it isn't lost.
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: two stand for the backslash, the third
    // escapes the quote.
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

[[noreturn]] void Fail(const char* what) {
  throw std::runtime_error(std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")");
}

// Room for the whole image, so the parent's write never waits for a worker still starting.
constexpr DWORD InputPipeSize = 64 * 1024;

struct PipeEnds {
  OwnedHandle Read;
  OwnedHandle Write;
};

// Both ends inheritable but ours, which the worker must not hold: it would never see its end.
PipeEnds MakePipe(DWORD size, bool oursIsRead) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, size)) Fail("CreatePipe");
  PipeEnds ends{OwnedHandle(read), OwnedHandle(write)};
  if (!SetHandleInformation(oursIsRead ? read : write, HANDLE_FLAG_INHERIT, 0)) Fail("SetHandleInformation");
  return ends;
}

}  // namespace

WorkerProcess::WorkerProcess(const std::vector<std::string>& args) {
  const std::string self = SelfPath();
  std::string commandLine = Quoted(self);
  for (const auto& arg : args) commandLine += " " + Quoted(arg);

  PipeEnds output = MakePipe(0, true);
  PipeEnds input = MakePipe(InputPipeSize, false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.Read.Get();
  startup.hStdOutput = output.Write.Get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // A group of its own, so Ctrl-C at the console reaches only the parent, which passes it on.
  const std::wstring program = Widen(self);
  // CreateProcessW may write into its command line, so it gets a buffer it can change.
  std::wstring wideLine = Widen(commandLine);
  if (!CreateProcessW(program.c_str(), wideLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP, nullptr,
                      nullptr, &startup, &info))
    Fail("CreateProcess");
  CloseHandle(info.hThread);
  process_ = OwnedHandle(info.hProcess);
  // The worker's ends stay in the locals and close on return. While this process held
  // output.Write, Read would never see the pipe end.
  output_ = std::move(output.Read);
  input_ = std::move(input.Write);
}

WorkerProcess::~WorkerProcess() {
  AskToStop();
  Wait();
}

bool WorkerProcess::Send(const std::string& bytes) {
  // A write may take just part of the bytes, so the loop goes on from done. After AskToStop it
  // doesn't run, and only an empty message still counts as sent.
  std::size_t done = 0;
  while (input_ && done < bytes.size()) {
    DWORD wrote = 0;
    if (!WriteFile(input_.Get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr))
      return false;
    done += wrote;
  }
  return done == bytes.size();
}

std::size_t WorkerProcess::Read(char* buffer, std::size_t n) {
  DWORD got = 0;
  if (!ReadFile(output_.Get(), buffer, static_cast<DWORD>(n), &got, nullptr)) return 0;  // the pipe has closed
  return got;
}

void WorkerProcess::AskToStop() { input_.Reset(); }

void WorkerProcess::Kill() {
  if (!waited_) TerminateProcess(process_.Get(), 1);
}

int WorkerProcess::Wait() {
  if (waited_) return exitCode_;
  WaitForSingleObject(process_.Get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process_.Get(), &code);
  waited_ = true;
  exitCode_ = static_cast<int>(code);
  return exitCode_;
}

#else

namespace {

[[noreturn]] void Fail(const char* what, int error) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

// Spawn's file actions, destroyed on every path.
struct FileActions {
  FileActions() {
    if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0)
      Fail("cannot start a worker process", error);
  }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
  // dup2 clears close-on-exec on the target, so the worker keeps stdin and stdout while the
  // original descriptors close at exec.
  void Dup(int fd, int target) {
    if (const int error = ::posix_spawn_file_actions_adddup2(&actions, fd, target); error != 0)
      Fail("cannot start a worker process", error);
  }
  posix_spawn_file_actions_t actions;
};

struct PipeEnds {
  UniqueFd Read;
  UniqueFd Write;
};

PipeEnds MakePipe() {
  int fds[2];
  // O_CLOEXEC keeps the pipes out of workers started later. One that inherited another's
  // input.Write would hold that worker's stdin open after AskToStop.
  if (::pipe2(fds, O_CLOEXEC) != 0) Fail("pipe", errno);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

WorkerProcess::WorkerProcess(const std::vector<std::string>& args) {
  PipeEnds output = MakePipe();
  PipeEnds input = MakePipe();
  std::vector<std::string> words{"zelkaro-cli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into words, which must not change until the spawn is done.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  FileActions file;
  file.Dup(input.Read.Get(), STDIN_FILENO);
  file.Dup(output.Write.Get(), STDOUT_FILENO);
  pid_t pid = -1;
  // /proc/self/exe is the running program's own file, whatever argv[0] says. posix_spawn returns
  // its error instead of setting errno.
  if (const int error = ::posix_spawn(&pid, "/proc/self/exe", &file.actions, nullptr, argv.data(), environ); error != 0)
    Fail("cannot start a worker process", error);
  pid_ = pid;
  output_ = std::move(output.Read);
  input_ = std::move(input.Write);
}

WorkerProcess::~WorkerProcess() {
  AskToStop();
  Wait();
}

bool WorkerProcess::Send(const std::string& bytes) {
  std::size_t done = 0;
  while (input_ && done < bytes.size()) {
    const ssize_t wrote = ::write(input_.Get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return false;  // EPIPE: the worker has gone (SIGPIPE is ignored)
    done += static_cast<std::size_t>(wrote);
  }
  return done == bytes.size();
}

std::size_t WorkerProcess::Read(char* buffer, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(output_.Get(), buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

void WorkerProcess::AskToStop() { input_.Reset(); }

void WorkerProcess::Kill() {
  // Once waited for, the PID may belong to another process.
  if (!waited_) ::kill(pid_, SIGKILL);
}

int WorkerProcess::Wait() {
  if (waited_) return exitCode_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  // A worker ended by Kill gives 128 + 9 = 137 here, but 1 on Windows.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
  return exitCode_;
}

#endif
