// A regular file opened for reading only, closed on every path. Failures throw LoadError with
// the file's name and the system's reason. One source per system: input_file_posix.cpp and
// input_file_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "byte_source.h"

// The name messages use for a file: its last path component.
std::string DisplayName(const std::filesystem::path& path);

class InputFile : public ByteSource {
 public:
  explicit InputFile(const std::filesystem::path& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Name() const override { return name_; }
  std::uint64_t Size() const override { return size_; }
  std::size_t Read(void* buffer, std::size_t n) override;

 private:
  std::string name_;
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows HANDLE; -1 for none on both
  std::uint64_t size_ = 0;
};
