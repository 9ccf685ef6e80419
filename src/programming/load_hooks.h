// What a command lets a loader do besides reading: pace, report progress, stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

struct LoadHooks {
  // After every byte a binary image stores; the window passes ClockWaitMs(5) to pace its dump.
  std::function<void()> PauseAfterByte;
  // Bytes of the source read so far and its size, now and then.
  std::function<void(std::uint64_t done, std::uint64_t total)> Progress;
  // Looked at between bytes and records; once it holds, the loader throws LoadStopped.
  const std::atomic<bool>* Stop = nullptr;

  void StopIfAsked() const;
};

// A load ended by the user; nothing has been sent by then.
class LoadStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped while loading"; }
};

inline void LoadHooks::StopIfAsked() const {
  if (Stop != nullptr && Stop->load(std::memory_order_relaxed)) throw LoadStopped();
}
