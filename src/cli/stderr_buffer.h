// Lines for stderr written by a thread of their own. The thread that appends (a command's, which
// times the bytes on the wire) never waits for the output: a terminal paused with Ctrl-S or a
// pipe nobody reads only fills the buffer, and once it is full further lines are dropped and
// counted, and the count is said in their place ("zelkaro-cli: 12 verbose lines dropped …")
// when room comes back. At most the buffer's capacity waits, and one buffer's worth is being
// written.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class StderrBuffer {
 public:
  // fd is where the lines go (2 for stderr); capacity is in bytes.
  StderrBuffer(int fd, std::size_t capacity);
  // Flush(DrainTime), then waits as long for the writer thread to leave its loop; a stuck output
  // is left to its thread, which the process's end takes down.
  ~StderrBuffer();
  StderrBuffer(const StderrBuffer&) = delete;
  StderrBuffer& operator=(const StderrBuffer&) = delete;

  // Adds line (a newline is added); returns at once whatever the output does.
  void Append(const std::string& line);
  // Waits until what was appended has been written (the count of dropped lines too), at most
  // timeout: so that a line written to stderr next comes after them. Once a flush has waited in
  // vain, the next ones do not wait until the output has taken something again.
  void Flush(std::chrono::milliseconds timeout);
  static constexpr std::chrono::milliseconds DrainTime{1000};
  // Lines dropped so far, for a full buffer.
  std::uint64_t Dropped() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The process's verbose lines on stderr: 1 MiB of buffer.
StderrBuffer& ProcessStderrBuffer();
