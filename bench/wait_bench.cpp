// The 5 ms pause as a command's thread takes it: never early, its overshoot on an idle core and
// on a core that two busy loops share with it, and the share of a core the waiting takes. Built
// for Linux and for Windows (scripts/bench-windows runs it under wine).
#include <cstdlib>
#include <thread>

#ifndef _WIN32
#include <sys/utsname.h>
#include <unistd.h>
#endif

#include "busy_core.h"
#include "serial/precise_timing.h"
#include "serial/serial_link.h"
#include "timing.h"

using namespace SerialLink;
using namespace bench;

namespace {

// The last core: the one the least else is pinned to.
int LastCore() { return static_cast<int>(std::thread::hardware_concurrency()) - 1; }




struct Waits {
  Summary OvershootUs{};
  double Worst = 0;
  int Early = 0;
  double CpuShare = 0;  // of a core, in per cent
};

Waits FiveMsWaits(int count) {
  Waits w;
  std::vector<double> overshootUs;
  const double cpu = ThreadCpuMs();
  const auto all = Clock::now();
  for (int i = 0; i < count; ++i) {
    const double start = ClockElapsedMs();
    ClockWaitMs(5);
    const double us = (ClockElapsedMs() - start - 5.0) * 1000.0;
    if (us < 0) ++w.Early;
    w.Worst = std::max(w.Worst, us);
    overshootUs.push_back(us);
  }
  w.CpuShare = (ThreadCpuMs() - cpu) / MsSince(all) * 100;
  w.OvershootUs = Summarize(overshootUs);
  return w;
}

bool Rows(const char* where, const Waits& w, double p99TargetUs) {
  bool ok = Row(std::string("ClockWaitMs(5) overshoot, ") + where,
                Format("median %.1f us, p99 %.1f us", w.OvershootUs.median, w.OvershootUs.p99),
                Format("none early, p99 <= %.0f us", p99TargetUs), w.Early == 0 && w.OvershootUs.p99 <= p99TargetUs);
  ok &= Row(std::string("  the same: early, longest, CPU of its thread"),
            Format("%.0f early, %.0f us", w.Early, w.Worst) + Format(", %.2f %% of a core", w.CpuShare), "0 early; CPU <= 2 %",
            w.Early == 0 && w.CpuShare <= 2);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  ClockStart();
  const PreciseTiming timing;  // as on a command's thread
#ifdef _WIN32
  // What the pauses sleep on: refused before Windows 10 1803, and then a plain sleep.
  const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, 0x2 /* CREATE_WAITABLE_TIMER_HIGH_RESOLUTION */,
                                              TIMER_ALL_ACCESS);
  Row("high-resolution waitable timer", timer != nullptr ? "granted" : "refused: plain sleeps", "", true);
  if (timer != nullptr) CloseHandle(timer);
#else
  utsname system{};
  uname(&system);
  Row("kernel", system.release, "", true);
#endif
  const int core = LastCore();
  PinTo(core);
#ifdef _WIN32
  // Within a millisecond: the most a timer at the 1 ms resolution a command holds runs over.
  constexpr double P99TargetUs = 1000;
#else
  constexpr double P99TargetUs = 200;
#endif
  bool ok = Rows("idle core", FiveMsWaits(count), P99TargetUs);
  {
    const BusyLoops busy(core);
    ok &= Rows("two busy loops on its core", FiveMsWaits(count), P99TargetUs);
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
