#include "worker_process.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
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

  // The worker's ends are inherited, ours not.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outputRead = nullptr, outputWrite = nullptr, inputRead = nullptr, inputWrite = nullptr;
  if (!CreatePipe(&outputRead, &outputWrite, &inherit, 0)) throw std::runtime_error(SystemError("CreatePipe"));
  if (!CreatePipe(&inputRead, &inputWrite, &inherit, 0)) {
    const std::string error = SystemError("CreatePipe");
    CloseHandle(outputRead);
    CloseHandle(outputWrite);
    throw std::runtime_error(error);
  }
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // A group of its own, so Ctrl-C at the console reaches only the parent, which passes it on.
  const BOOL started = CreateProcessA(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
  CloseHandle(outputWrite);
  CloseHandle(inputRead);
  if (!started) {
    const std::string error = SystemError("CreateProcess");
    CloseHandle(outputRead);
    CloseHandle(inputWrite);
    throw std::runtime_error(error);
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  output_ = outputRead;
  input_ = inputWrite;
}

WorkerProcess::~WorkerProcess() {
  AskToStop();
  Wait();
  CloseHandle(output_);
  CloseHandle(process_);
}

std::size_t WorkerProcess::Read(char* buffer, std::size_t n) {
  DWORD got = 0;
  if (!ReadFile(output_, buffer, static_cast<DWORD>(n), &got, nullptr)) return 0;  // the pipe has closed
  return got;
}

void WorkerProcess::AskToStop() {
  if (input_ != nullptr) CloseHandle(input_);
  input_ = nullptr;
}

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
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    throw std::runtime_error(SystemError("pipe", error));
  }
  std::vector<std::string> words{"zelkaro-cli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  FileActions file;
  ::posix_spawn_file_actions_adddup2(&file.actions, input[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&file.actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, "/proc/self/exe", &file.actions, nullptr, argv.data(), environ);
  ::close(fds[1]);
  ::close(input[0]);
  if (error != 0) {
    ::close(fds[0]);
    ::close(input[1]);
    throw std::runtime_error(SystemError("cannot start a worker process", error));
  }
  pid_ = pid;
  output_ = fds[0];
  input_ = input[1];
}

WorkerProcess::~WorkerProcess() {
  AskToStop();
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
  if (input_ >= 0) ::close(input_);
  input_ = -1;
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
