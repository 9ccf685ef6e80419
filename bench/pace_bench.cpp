// An upload's cost and pace on the host, next to a bare C loop doing the same protocol (the
// pair, a poll for the answer, a 5 ms absolute sleep) against the same simulator, in turns so
// both see the same machine: the share of a core the uploading thread takes, and its own
// overhead per byte (from the read that returned the answer to the write of the next pair,
// beyond the 5 ms pause) on an idle core and with two busy loops on its core. The reads and
// writes are timed where they reach the system: this program is linked with read and write
// wrapped (--wrap), for the serial unit's calls and the bare loop's alike; clock_nanosleep too,
// so the overhead splits into the pause's own overshoot and what runs between it and the write.
// Usage: pace_bench [BYTES [ROUNDS]]   (default 2000 bytes, 2 rounds: about 2.5 minutes)
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "busy_core.h"
#include "programmer_sim.h"
#include "programming/upload.h"
#include "serial/precise_timing.h"
#include "serial/serial_link.h"
#include "timing.h"

using namespace SerialLink;
using namespace bench;

namespace {

// The uploading thread's: when its last read of one byte returned, and each pause measured.
thread_local bool measuring = false;
thread_local double answerReadMs = -1;
thread_local std::vector<double> overheadsMs;
thread_local double wokeMs = -1;  // when the last sleep of the pause returned
thread_local std::vector<double> afterWakeMs;
thread_local std::vector<double> lateWakeMs;  // how late each sleep returned past its deadline

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

extern "C" int __real_clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* left);
extern "C" ssize_t __real_read(int fd, void* buffer, size_t count);
extern "C" ssize_t __real_write(int fd, const void* buffer, size_t count);

extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t count) {
  const ssize_t got = __real_read(fd, buffer, count);
  if (measuring && got == 1) answerReadMs = NowMs();
  return got;
}

extern "C" int __wrap_clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* left) {
  const int result = __real_clock_nanosleep(clock, flags, until, left);
  if (measuring) {
    wokeMs = NowMs();
    if (result == 0 && clock == CLOCK_MONOTONIC && (flags & TIMER_ABSTIME) != 0)
      lateWakeMs.push_back(wokeMs - (static_cast<double>(until->tv_sec) * 1000 + static_cast<double>(until->tv_nsec) / 1e6));
  }
  return result;
}

extern "C" ssize_t __wrap_write(int fd, const void* buffer, size_t count) {
  if (measuring && answerReadMs >= 0) {
    const double now = NowMs();
    overheadsMs.push_back(now - answerReadMs - 5.0);
    if (wokeMs >= answerReadMs) afterWakeMs.push_back(now - wokeMs);
    answerReadMs = -1;
  }
  return __real_write(fd, buffer, count);
}

namespace {





std::vector<std::uint8_t> Image(std::uint32_t bytes) {
  std::mt19937 random(5001);
  std::vector<std::uint8_t> image(bytes);
  for (auto& b : image) b = static_cast<std::uint8_t>(random());
  return image;
}

struct Upload {
  double CpuMs = 0;   // of the uploading thread alone
  double WallMs = 0;  // from the first pair to the end byte, on the host
  bool AllEchoed = false;
  std::vector<double> OverheadMs;  // per pair: answer read to the next write, less the 5 ms
  std::vector<double> AfterWakeMs;  // the part of it from the pause's last wake to the write
  std::vector<double> LateWakeMs;   // each sleep's wake past its deadline
};

// The upload as a command runs it: its thread with the command's timing.
Upload ZelkaroUpload(const std::string& port, const std::vector<std::uint8_t>& image) {
  Upload u;
  setenv("ZELKARO_COM2", port.c_str(), 1);
  const PreciseTiming timing;
  PortOpen(Com2Mode);
  PortWriteByte(CmdErase);
  ClockWaitMs(20);
  const double cpu = ThreadCpuMs();
  const auto start = Clock::now();
  const UploadReport report = UploadImage();
  u.WallMs = MsSince(start);
  u.CpuMs = ThreadCpuMs() - cpu;
  u.AllEchoed = report.Failed.empty() && report.Sent == image.size();
  PortClose();
  return u;
}

// The same bytes and pauses with nothing but the system calls they need.
Upload BareUpload(const std::string& port, const std::vector<std::uint8_t>& image) {
  Upload u;
  prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return u;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetspeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
  const auto sleepMs = [](long ms) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += ms * 1'000'000;
    until.tv_sec += until.tv_nsec / 1'000'000'000;
    until.tv_nsec %= 1'000'000'000;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    }
  };
  std::uint8_t b = CmdErase;
  [[maybe_unused]] ssize_t n = write(fd, &b, 1);
  sleepMs(20);
  const double cpu = ThreadCpuMs();
  const auto start = Clock::now();
  std::size_t echoed = 0;
  for (const std::uint8_t data : image) {
    b = CmdProgram;
    n = write(fd, &b, 1);
    n = write(fd, &data, 1);
    pollfd p{fd, POLLIN, 0};
    std::uint8_t answer = 0;
    if (poll(&p, 1, 11) == 1 && read(fd, &answer, 1) == 1 && answer == data) ++echoed;
    sleepMs(5);
  }
  b = CmdEnd;
  n = write(fd, &b, 1);
  u.WallMs = MsSince(start);
  u.CpuMs = ThreadCpuMs() - cpu;
  u.AllEchoed = echoed == image.size();
  close(fd);
  return u;
}

using Uploader = Upload (*)(const std::string&, const std::vector<std::uint8_t>&);

Upload RunOn(int core, Uploader uploader, const std::vector<std::uint8_t>& image) {
  ProgrammerSim sim(SimOptions{.Baud = 9600});  // its thread stays off the core
  Upload u;
  std::thread([&] {
    PinTo(core);
    overheadsMs.clear();
    afterWakeMs.clear();
    lateWakeMs.clear();
    measuring = true;
    u = uploader(sim.SlavePath(), image);
    measuring = false;
    u.OverheadMs = std::move(overheadsMs);
    u.AfterWakeMs = std::move(afterWakeMs);
    u.LateWakeMs = std::move(lateWakeMs);
  }).join();
  return u;
}

struct Totals {
  double CpuMs = 0, WallMs = 0;
  bool AllEchoed = true;
  std::vector<double> Overheads, AfterWake, LateWake;
  void Add(const Upload& u) {
    LateWake.insert(LateWake.end(), u.LateWakeMs.begin(), u.LateWakeMs.end());
    AfterWake.insert(AfterWake.end(), u.AfterWakeMs.begin(), u.AfterWakeMs.end());
    CpuMs += u.CpuMs;
    WallMs += u.WallMs;
    AllEchoed &= u.AllEchoed;
    Overheads.insert(Overheads.end(), u.OverheadMs.begin(), u.OverheadMs.end());
  }
  double Share() const { return WallMs > 0 ? CpuMs / WallMs * 100 : 0; }
  double P(double q, const std::vector<double> Totals::*of = &Totals::Overheads) const {
    std::vector<double> s = this->*of;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[static_cast<std::size_t>(q * (s.size() - 1))];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const auto bytes = static_cast<std::uint32_t>(argc > 1 ? std::atoi(argv[1]) : 2000);
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  ClockStart();
  const auto image = Image(bytes);
  LoadedImage loaded;
  for (std::uint32_t a = 0; a < bytes; ++a) static_cast<void>(loaded.Store(a, image[a]));
  AcceptImage(loaded);

  // The uploads on the last core; this thread and the simulators on the others.
  const int core = static_cast<int>(std::thread::hardware_concurrency()) - 1;
  cpu_set_t others;
  CPU_ZERO(&others);
  for (int c = 0; c < core; ++c) CPU_SET(c, &others);
  sched_setaffinity(0, sizeof others, &others);

  utsname system{};
  uname(&system);
  Row("kernel", system.release, "", true);
  std::map<std::string, Totals> totals;
  for (int round = 0; round < rounds; ++round) {
    totals["zelkaro idle"].Add(RunOn(core, ZelkaroUpload, image));
    totals["bare idle"].Add(RunOn(core, BareUpload, image));
    const BusyLoops busy(core);
    totals["zelkaro loaded"].Add(RunOn(core, ZelkaroUpload, image));
    totals["bare loaded"].Add(RunOn(core, BareUpload, image));
  }
  bool ok = true;
  const Totals& z = totals["zelkaro idle"];
  const Totals& b = totals["bare idle"];
  ok &= Row("upload CPU per port, zelkaro vs bare C loop, idle core",
            Format("%.2f %% vs %.2f %% of a core", z.Share(), b.Share()), "<= 1 % and <= 2 x bare",
            z.AllEchoed && z.Share() <= 1 && z.Share() <= 2 * b.Share());
  const Totals& zl = totals["zelkaro loaded"];
  const Totals& bl = totals["bare loaded"];
  Row("  the same with two busy loops on its core", Format("%.2f %% vs %.2f %% of a core", zl.Share(), bl.Share()), "",
      true);
  for (const auto* name : {"idle", "loaded"}) {
    const Totals& zn = totals[std::string("zelkaro ") + name];
    const Totals& bn = totals[std::string("bare ") + name];
    Row(std::string("own overhead per byte, ") + name + ", zelkaro p50 p90 p99",
        Format("%.3f %.3f", zn.P(0.5), zn.P(0.9)) + Format(" %.3f ms", zn.P(0.99)), "", true);
    Row("  of it: the sleep's wake past its deadline, zelkaro p50 p99",
        Format("%.3f %.3f ms", zn.P(0.5, &Totals::LateWake), zn.P(0.99, &Totals::LateWake)), "", true);
    Row("  of it: from the wake to the write, zelkaro p50 p99",
        Format("%.3f %.3f ms", zn.P(0.5, &Totals::AfterWake), zn.P(0.99, &Totals::AfterWake)), "", true);
    ok &= Row(std::string("  bare C loop p50 p90 p99; zelkaro p99 target"),
              Format("%.3f %.3f", bn.P(0.5), bn.P(0.9)) + Format(" %.3f ms", bn.P(0.99)), "zelkaro p99 <= 0.2 ms",
              zn.AllEchoed && zn.P(0.99) <= 0.2);
    const double floor = bytes * PairFloorMs * rounds;
    ok &= Row(std::string("upload wall / floor, ") + name + ", zelkaro vs bare",
              Format("%.4f vs %.4f", zn.WallMs / floor, bn.WallMs / floor), "zelkaro within 0.5 % of bare",
              zn.WallMs <= bn.WallMs * 1.005);
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
