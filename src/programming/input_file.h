// A file opened for reading only, closed on every path. Failures throw LoadError with the
// file's name and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// The name messages use for a file: its last path component.
std::string DisplayName(const std::filesystem::path& path);

class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Name() const { return name_; }
  std::uint64_t Size() const { return size_; }  // as it was when opened
  // Up to n bytes; 0 at the end of the file.
  std::size_t Read(void* buffer, std::size_t n);

 private:
  std::string name_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};
