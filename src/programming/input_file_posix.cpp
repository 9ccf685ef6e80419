/*
 * Reads a regular file through a POSIX descriptor. The constructor opens and checks it, Read
 * fetches blocks, the destructor closes it, and a failed system call becomes a LoadError through
 * Fail.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input_file.h"
#include "load_error.h"
#include "platform/unique_fd.h"

namespace {
[[noreturn]] void Fail(const char* what, const std::string& name, int error) {
  throw LoadError(std::string(what) + " \"" + name + "\": " + std::strerror(error));
}
}  // namespace

InputFile::InputFile(const std::filesystem::path& path) : name_(DisplayName(path)) {
  // Non-blocking so that a FIFO cannot hang the open; only regular files are read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) Fail("Cannot open", name_, errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) Fail("Cannot open", name_, errno);
  // Opening a folder for reading succeeds, so it is refused here, with the system's own text for
  // EISDIR.
  if (S_ISDIR(info.st_mode)) Fail("Cannot open", name_, EISDIR);
  if (!S_ISREG(info.st_mode)) throw LoadError("Cannot open \"" + name_ + "\": not a regular file");
  size_ = static_cast<std::uint64_t>(info.st_size);
  // Handed over last: a constructor that throws runs no destructor, so until here fd must own the
  // descriptor.
  handle_ = fd.Release();
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

std::size_t InputFile::Read(void* buffer, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    // A signal that interrupts the read only repeats it. Read may return fewer than n bytes, and 0
    // at the end of the file.
    if (errno != EINTR) Fail("Cannot read", name_, errno);
  }
}
