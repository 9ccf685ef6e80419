#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "precise_timing.h"

namespace SerialLink {

namespace {

constexpr unsigned long SlackNs = 1000;
// The shortest time slice the scheduler grants on request (EEVDF, Linux 6.12 and later; older
// kernels ignore it). With it a thread waking from a pause runs before busy loops on its core
// instead of up to a whole default slice (about 3 ms) after them.
constexpr std::uint64_t SliceNs = 100'000;

// The kernel's struct sched_attr, which glibc does not declare.
struct SchedAttr {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;
  std::uint64_t deadline;
  std::uint64_t period;
};

unsigned long ThreadTimerSlack() {
  const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  return slack < 0 ? 0 : static_cast<unsigned long>(slack);
}

// Only for a thread of the normal policy, keeping its nice value; best effort.
void AskForSlice(std::uint64_t ns) {
  SchedAttr attr{};
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != 0 /* SCHED_OTHER */) return;
  attr.size = sizeof attr;
  attr.flags = 0;
  attr.runtime = ns;
  syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace

PreciseTiming::PreciseTiming() : previous_(ThreadTimerSlack()) {
  prctl(PR_SET_TIMERSLACK, SlackNs, 0, 0, 0);
  AskForSlice(SliceNs);
}

PreciseTiming::~PreciseTiming() {
  AskForSlice(0);  // the default slice again
  // 0 would mean "the default", not what the thread had.
  if (previous_ != 0) prctl(PR_SET_TIMERSLACK, previous_, 0, 0, 0);
}

}  // namespace SerialLink
