/*
 * Keeps the errno of the first failed write, stderr's apart from stdout's, until OutputFailure
 * turns one into text.
 */
#include "output.h"

#include <cerrno>
#include <cstring>

#include "windows_console.h"

namespace {

// errno of the first failed write, on stdout and on stderr
int firstError = 0;
int firstStderrError = 0;

void Note(bool failed, int& first) {
  // A failure that left errno at 0 is kept as EIO, since 0 means none yet.
  if (failed && first == 0) first = errno != 0 ? errno : EIO;
}

}  // namespace

void Print(std::FILE* stream, const std::string& line) {
  // Otherwise an older errno could pass for this write's.
  errno = 0;
  const bool wrote = WriteText(stream, line + "\n");
  Note(!wrote || std::fflush(stream) != 0, stream == stderr ? firstStderrError : firstError);
}

std::optional<std::string> OutputFailure(bool stderrCounts) {
  errno = 0;
  Note(std::fflush(stdout) != 0 || std::ferror(stdout) != 0, firstError);
  const int first = firstError != 0 ? firstError : stderrCounts ? firstStderrError : 0;
  if (first == 0) return std::nullopt;
  return std::strerror(first);
}
