#include <windows.h>

#include <cmath>

#include "clock_sleep.h"
#include "serial_link.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2
#endif

namespace SerialLink {

void SleepUntilMs(double endMs) {
  const double left = endMs - ClockElapsedMs();
  if (left <= 0) return;
  // A high-resolution timer (Windows 10 1803 and later) wakes within a fraction of a
  // millisecond, whatever the system's timer tick.
  const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (timer != nullptr) {
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>(std::ceil(left * 10'000));  // relative, in 100 ns units
    const bool set = SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) != FALSE;
    if (set) WaitForSingleObject(timer, INFINITE);
    CloseHandle(timer);
    if (set) return;
  }
  // Older Windows refuses the flag: a plain sleep, at the 1 ms resolution a running command
  // holds (PreciseTiming). It runs up to about a millisecond over; one that ends short, the
  // caller's clock sees and sleeps on.
  Sleep(static_cast<DWORD>(std::ceil(left)));
}

}  // namespace SerialLink
