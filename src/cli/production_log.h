// The production log of --log FILE: one JSON line per board and try, appended by the parent
// process alone, each as one write on a file opened for appending and then flushed to the disk,
// so a crash or a power cut loses at most the line being written.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "programming/command.h"

// A port's USB identity as the port list gives it; empty for a port that is no USB adapter or is
// not listed. Taken before a board's first try: an adapter pulled out mid-run is not listed at
// its end, and its line must still say which board it was.
struct UsbIdentity {
  std::string Id;  // VID:PID
  std::string Serial;
};
UsbIdentity UsbIdentityOf(const std::string& port);

// The log line of one try: time, station, port, device, USB identity, file, sha256, outcome,
// exit code, failed addresses, seconds, try and version. No newline.
std::string LogLine(const CommandResult& result, const UsbIdentity& usb, const std::string& filePath,
                    const std::string& imageSha256, int tryNumber);

class ProductionLog {
 public:
  // Opens (creating) the file for appending. Throws std::runtime_error saying why it cannot.
  explicit ProductionLog(const std::filesystem::path& path);
  // No file: the lines only go where CopyTo says (station --json without --log).
  ProductionLog() = default;
  ~ProductionLog();
  ProductionLog(const ProductionLog&) = delete;
  ProductionLog& operator=(const ProductionLog&) = delete;

  // One write and a flush to the disk; a log whose last byte is no newline (a line a crash cut
  // short) gets one first, in the same write. False, with Failure() saying why, when it failed.
  // Boards flashed side by side append from threads of their own: one line at a time.
  bool Append(const std::string& line);
  // Each line also printed on stream (stdout for station --json), before it is written to the file.
  void CopyTo(std::FILE* stream) { copy_ = stream; }
  std::string Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  std::filesystem::path path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::string failure_;
  std::FILE* copy_ = nullptr;

  bool AppendToFile(const std::string& line);
  mutable std::mutex mutex_;
};
