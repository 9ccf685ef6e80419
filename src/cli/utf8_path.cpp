/*
 * Copies the bytes through std::u8string, the type std::filesystem takes as UTF-8 on every
 * platform.
 */
#include "utf8_path.h"

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
