#include "output.h"

#include <cerrno>
#include <cstring>

namespace {

int firstError = 0;  // errno of the first failed write

void Note(bool failed) {
  if (failed && firstError == 0) firstError = errno != 0 ? errno : EIO;
}

}  // namespace

void Print(std::FILE* stream, const std::string& line) {
  errno = 0;
  const bool wrote = std::fputs((line + "\n").c_str(), stream) >= 0;
  Note(!wrote || std::fflush(stream) != 0);
}

std::optional<std::string> OutputFailure() {
  errno = 0;
  Note(std::fflush(stdout) != 0 || std::ferror(stdout) != 0);
  if (firstError == 0) return std::nullopt;
  return std::strerror(firstError);
}
