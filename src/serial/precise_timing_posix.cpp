#include <sys/prctl.h>

#include "precise_timing.h"

namespace SerialLink {

namespace {

constexpr unsigned long SlackNs = 1000;

unsigned long ThreadTimerSlack() {
  const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  return slack < 0 ? 0 : static_cast<unsigned long>(slack);
}

}  // namespace

PreciseTiming::PreciseTiming() : previous_(ThreadTimerSlack()) { prctl(PR_SET_TIMERSLACK, SlackNs, 0, 0, 0); }

PreciseTiming::~PreciseTiming() {
  // 0 would mean "the default", not what the thread had.
  if (previous_ != 0) prctl(PR_SET_TIMERSLACK, previous_, 0, 0, 0);
}

}  // namespace SerialLink
