// Keeps the calling thread's timers exact while a command runs, so its waits can sleep and still
// end on time; undone when it goes. Linux: the thread's timer slack at 1 µs, so a sleep or a poll
// wakes on time instead of up to 50 µs late, and a short time slice, so that a busy program on
// the same core does not hold it back after it woke. Windows: the 1 ms timer resolution, without which
// the serial driver's 11 ms read time-out and every sleep run at the 15.6 ms tick, and no power
// throttling of the process, which on Windows 11 would let a minimized window's timers coarsen.
#pragma once

namespace SerialLink {

class PreciseTiming {
 public:
  PreciseTiming();
  ~PreciseTiming();
  PreciseTiming(const PreciseTiming&) = delete;
  PreciseTiming& operator=(const PreciseTiming&) = delete;

 private:
  [[maybe_unused]] unsigned long previous_ = 0;  // Linux: the thread's timer slack before, in ns
};

}  // namespace SerialLink
