// Where a loader reads its bytes from: an opened file, or memory (tests, fuzzers).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The name messages use: a file's last path component.
  virtual const std::string& Name() const = 0;
  // The size as it was when the source was opened; a file may still grow or shrink.
  virtual std::uint64_t Size() const = 0;
  // Up to n bytes; 0 at the end. Throws LoadError when the source cannot be read.
  virtual std::size_t Read(void* buffer, std::size_t n) = 0;
};

// Bytes held by the caller, read from the start; the caller keeps them alive.
class MemorySource : public ByteSource {
 public:
  MemorySource(std::string name, std::string_view bytes) : name_(std::move(name)), bytes_(bytes) {}

  const std::string& Name() const override { return name_; }
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t Read(void* buffer, std::size_t n) override {
    const std::size_t count = std::min(n, bytes_.size() - pos_);
    if (count > 0) std::memcpy(buffer, bytes_.data() + pos_, count);
    pos_ += count;
    return count;
  }

 private:
  std::string name_;
  std::string_view bytes_;
  std::size_t pos_ = 0;
};
