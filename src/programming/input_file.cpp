#include "input_file.h"

std::string DisplayName(const std::filesystem::path& path) {
  // UTF-8 on both systems: Windows' narrow form would be the ANSI code page, short of most names.
  const auto utf8 = path.filename().u8string();
  if (utf8.empty()) {
    const auto whole = path.u8string();
    return std::string(whole.begin(), whole.end());
  }
  return std::string(utf8.begin(), utf8.end());
}
