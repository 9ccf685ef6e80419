// The high-resolution performance counter, on the monotonic clock.
#pragma once

#include <cstdint>

union LARGE_INTEGER {
  std::int64_t QuadPart;
};

// Ticks per second; constant for the life of the process.
int QueryPerformanceFrequency(LARGE_INTEGER* frequency);
int QueryPerformanceCounter(LARGE_INTEGER* count);
// Linux only, no Windows call: sleeps until the counter reads count (at once when it is past),
// with the thread's timer slack. Returns early when a signal comes.
void SleepUntilPerformanceCount(std::int64_t count);
