// The fixtures' file reading and writing, the same on both systems.
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "test_support.h"

std::filesystem::path TempDir::Write(const std::string& name, std::string_view content) const {
  const auto path = path_ / name;
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open makes the write fail as well, so this check covers both.
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::filesystem::path TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& content) const {
  // The view carries its length, so zero bytes in the content do not end it early.
  return Write(name, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just like an empty file.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
