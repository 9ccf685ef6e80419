#include "worker_process.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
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

namespace {

std::string SelfPath() {
  char path[MAX_PATH * 2];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) throw std::runtime_error("cannot find zelkaro-cli's own program file");
  return std::string(path, length);
}

// One argument as the C runtime splits a command line: quotes around it, backslashes doubled
// where a quote follows them.
std::string Quoted(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string SystemError(const char* what) {
  return std::string(what) + " failed (Windows error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

WorkerProcess::WorkerProcess(const std::vector<std::string>& args) {
  const std::string self = SelfPath();
  std::string commandLine = Quoted(self);
  for (const auto& arg : args) commandLine += " " + Quoted(arg);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error(SystemError("CreatePipe"));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // A group of its own, so the parent can send it Ctrl-Break alone; Ctrl-C at the console
  // reaches the parent, which passes it on.
  const BOOL started = CreateProcessA(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
  CloseHandle(writeEnd);
  if (!started) {
    const std::string error = SystemError("CreateProcess");
    CloseHandle(readEnd);
    throw std::runtime_error(error);
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  output_ = readEnd;
  id_ = info.dwProcessId;
}

WorkerProcess::~WorkerProcess() {
  Wait();
  CloseHandle(output_);
  CloseHandle(process_);
}

std::size_t WorkerProcess::Read(char* buffer, std::size_t n) {
  DWORD got = 0;
  if (!ReadFile(output_, buffer, static_cast<DWORD>(n), &got, nullptr)) return 0;  // the pipe has closed
  return got;
}

void WorkerProcess::AskToStop() { GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id_); }

int WorkerProcess::Wait() {
  if (waited_) return exitCode_;
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process_, &code);
  waited_ = true;
  exitCode_ = static_cast<int>(code);
  return exitCode_;
}

#else

namespace {

std::string SystemError(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Spawn's file actions, destroyed on every path.
struct FileActions {
  FileActions() { ::posix_spawn_file_actions_init(&actions); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
  posix_spawn_file_actions_t actions;
};

}  // namespace

WorkerProcess::WorkerProcess(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(SystemError("pipe", errno));
  std::vector<std::string> words{"zelkaro-cli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  FileActions file;
  ::posix_spawn_file_actions_adddup2(&file.actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, "/proc/self/exe", &file.actions, nullptr, argv.data(), environ);
  ::close(fds[1]);
  if (error != 0) {
    ::close(fds[0]);
    throw std::runtime_error(SystemError("cannot start a worker process", error));
  }
  pid_ = pid;
  output_ = fds[0];
}

WorkerProcess::~WorkerProcess() {
  Wait();
  ::close(output_);
}

std::size_t WorkerProcess::Read(char* buffer, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(output_, buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

void WorkerProcess::AskToStop() {
  if (!waited_) ::kill(pid_, SIGTERM);
}

int WorkerProcess::Wait() {
  if (waited_) return exitCode_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
  return exitCode_;
}

#endif
