/*
 * Writes lines and remembers the first write error, which OutputFailure reports at the end.
 */
#include "output.h"

#include <cerrno>
#include <cstring>

#include "windows_console.h"

namespace {

int firstError = 0;  // errno of the first failed write

void Note(bool failed) {
  // The callers clear errno beforehand, so a failure that sets none is kept as EIO.
  if (failed && firstError == 0) firstError = errno != 0 ? errno : EIO;
}

}  // namespace

void Print(std::FILE* stream, const std::string& line) {
  errno = 0;
  const bool wrote = WriteText(stream, line + "\n");
  Note(!wrote || std::fflush(stream) != 0);
}

std::optional<std::string> OutputFailure() {
  errno = 0;
  Note(std::fflush(stdout) != 0 || std::ferror(stdout) != 0);
  if (firstError == 0) return std::nullopt;
  return std::strerror(firstError);
}
