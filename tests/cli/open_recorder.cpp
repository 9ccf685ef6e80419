// Preloaded into a program under test: writes every path it opens to $ZELKARO_OPEN_LOG, one a
// line, "tty PATH" when what opened is a terminal and "file PATH" otherwise. Opening a serial
// port is what resets a board, so a test can tell from the log whether one was touched.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Record(const char* path, int fd) {
  const char* log = std::getenv("ZELKARO_OPEN_LOG");
  if (log == nullptr || path == nullptr || fd < 0) return;
  const int saved = errno;
  const std::string line = std::string(::isatty(fd) ? "tty " : "file ") + path + "\n";
  // The raw call, so that the log's own open does not come back here.
  const int out =
      static_cast<int>(::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (out >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(out, line.data(), line.size());
    ::close(out);
  }
  errno = saved;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool TakesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

using FortifiedOpenFunction = int (*)(const char*, int);
using FortifiedOpenAtFunction = int (*)(int, const char*, int);

int OpenVia(const char* name, const char* path, int flags, mode_t mode) {
  const int fd = Next<OpenFunction>(name)(path, flags, mode);
  Record(path, fd);
  return fd;
}

int OpenAtVia(const char* name, int dir, const char* path, int flags, mode_t mode) {
  const int fd = Next<OpenAtFunction>(name)(dir, path, flags, mode);
  Record(path, fd);
  return fd;
}

}  // namespace

#define ZELKARO_MODE_ARG(flags)                    \
  mode_t mode = 0;                                 \
  if (TakesMode(flags)) {                          \
    va_list args;                                  \
    va_start(args, flags);                         \
    mode = static_cast<mode_t>(va_arg(args, int)); \
    va_end(args);                                  \
  }

extern "C" {

int open(const char* path, int flags, ...) {
  ZELKARO_MODE_ARG(flags)
  return OpenVia("open", path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  ZELKARO_MODE_ARG(flags)
  return OpenVia("open64", path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  ZELKARO_MODE_ARG(flags)
  return OpenAtVia("openat", dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  ZELKARO_MODE_ARG(flags)
  return OpenAtVia("openat64", dir, path, flags, mode);
}
// What _FORTIFY_SOURCE turns open calls into.
int __open_2(const char* path, int flags) {
  const int fd = Next<FortifiedOpenFunction>("__open_2")(path, flags);
  Record(path, fd);
  return fd;
}
int __open64_2(const char* path, int flags) {
  const int fd = Next<FortifiedOpenFunction>("__open64_2")(path, flags);
  Record(path, fd);
  return fd;
}
int __openat_2(int dir, const char* path, int flags) {
  const int fd = Next<FortifiedOpenAtFunction>("__openat_2")(dir, path, flags);
  Record(path, fd);
  return fd;
}
int __openat64_2(int dir, const char* path, int flags) {
  const int fd = Next<FortifiedOpenAtFunction>("__openat64_2")(dir, path, flags);
  Record(path, fd);
  return fd;
}

}  // extern "C"
