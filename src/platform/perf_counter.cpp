#include "perf_counter.h"

#include <time.h>

namespace {
// Nanosecond ticks: a wait measured in whole ticks then falls short of its length by under a
// nanosecond at most.
constexpr std::int64_t TicksPerSecond = 1'000'000'000;
}  // namespace

int QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return 0;
  frequency->QuadPart = TicksPerSecond;
  return 1;
}

int QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (count == nullptr) return 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  count->QuadPart = static_cast<std::int64_t>(now.tv_sec) * TicksPerSecond + now.tv_nsec;
  return 1;
}

void SleepUntilPerformanceCount(std::int64_t count) {
  if (count < 0) return;
  const timespec until{static_cast<time_t>(count / TicksPerSecond), static_cast<long>(count % TicksPerSecond)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}
