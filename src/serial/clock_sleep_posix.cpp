#include <cmath>

#include "clock_sleep.h"
#include "platform/perf_counter.h"
#include "serial_link.h"

namespace SerialLink {

void SleepUntilMs(double endMs) {
  // An absolute deadline: a sleep that a signal cut short resumes towards the same moment.
  SleepUntilPerformanceCount(ClockOrigin + static_cast<std::int64_t>(std::ceil(endMs / MsPerTick)));
}

}  // namespace SerialLink
