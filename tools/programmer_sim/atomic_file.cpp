/*
 * Replaces a file by filling a temporary one and renaming it over the target. The temporary file
 * sits in the same folder because rename cannot cross file systems. The write and the advance
 * check create it through one helper, so a folder that refuses new files gives the same error in
 * both.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/unique_fd.h"

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

// Creates the temporary file beside path; name receives its path.
UniqueFd CreateTempBeside(const std::string& path, std::string& name) {
  name = path + ".XXXXXX";
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) Fail("cannot create", name);
  ::fchmod(fd.Get(), 0644);  // mkostemp's 0600 would hide the dump from other users
  return fd;
}

}  // namespace

void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::string tempName;
  UniqueFd fd = CreateTempBeside(path, tempName);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // Fail builds its message from errno, which unlink may overwrite, so the write's own error
      // is kept and put back.
      const int error = errno;
      ::unlink(tempName.c_str());
      errno = error;
      Fail("cannot write", tempName);
    }
    done += static_cast<std::size_t>(wrote);
  }
  fd.Reset();
  if (::rename(tempName.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(tempName.c_str());
    errno = error;
    Fail("cannot rename to", path);
  }
}

void CheckAtomicWritePossible(const std::string& path) {
  std::string tempName;
  UniqueFd fd = CreateTempBeside(path, tempName);
  ::unlink(tempName.c_str());
}
