// For the benchmarks that time a thread on a loaded core: pinning to a core, the thread's own CPU
// time, and busy loops that share the core while they live. Linux and Windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#endif

namespace bench {

inline void PinTo(int core) {
#ifdef _WIN32
  SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << core);
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
#endif
}

// The calling thread's CPU time (user and system) so far.
inline double ThreadCpuMs() {
#ifdef _WIN32
  FILETIME created, exited, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto ms = [](const FILETIME& t) {
    return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10'000.0;
  };
  return ms(kernel) + ms(user);
#else
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
#endif
}

// Two loops that never sleep, on the given core, while they live.
class BusyLoops {
 public:
  explicit BusyLoops(int core) {
    for (int i = 0; i < 2; ++i)
      loops_.emplace_back([this, core] {
        PinTo(core);
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~BusyLoops() {
    stop_.store(true);
    for (auto& loop : loops_) loop.join();
  }
  BusyLoops(const BusyLoops&) = delete;
  BusyLoops& operator=(const BusyLoops&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

}  // namespace bench
