#include "programmer_sim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <queue>
#include <stdexcept>
#include <thread>
#include <utility>

#include "atomic_file.h"
#include "programmer_protocol.h"
#include "pseudo_terminal.h"
#include "platform/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

// A byte from the host and the moment its last bit is in.
struct Arrival {
  Clock::time_point At;
  std::uint8_t Byte;
};

// An answer waiting for its moment on the wire.
struct PendingAnswer {
  Clock::time_point Due;
  std::uint64_t Order;  // keeps answers due at the same moment in the order they were made
  std::uint8_t Byte;
};

struct DueLater {
  bool operator()(const PendingAnswer& a, const PendingAnswer& b) const {
    return a.Due != b.Due ? a.Due > b.Due : a.Order > b.Order;
  }
};

Clock::duration ByteTime(unsigned baud) {
  if (baud == 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000ull / baud));
}

timespec ToTimespec(Clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(d, Clock::duration::zero()));
  return {static_cast<time_t>(ns.count() / 1'000'000'000), static_cast<long>(ns.count() % 1'000'000'000)};
}

UniqueFd MakeEventFd() {
  UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  return fd;
}

SimOptions Checked(SimOptions options) {
  if (options.Size == 0) throw std::runtime_error("programmer simulator: chip size must be at least 1 byte");
  return options;
}

void Signal(const UniqueFd& event) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(event.Get(), &one, sizeof one);
}

}  // namespace

struct ProgrammerSim::Impl {
  explicit Impl(SimOptions simOptions);
  ~Impl();

  void Serve();
  void ReadFromHost();
  void HandleDue(Clock::time_point now);
  void HandleByte(const Arrival& arrival);
  void SendAnswer(std::uint8_t byte);
  void FlushOutgoing();
  void WriteDump();
  void HangUp();
  std::optional<Clock::time_point> NextDue() const;
  // When an answer due then leaves a USB adapter that holds it for its latency timer.
  Clock::time_point HeldByLatencyTimer(Clock::time_point due) const;

  const Clock::time_point start = Clock::now();
  const SimOptions options;
  const Clock::duration byteTime;
  PseudoTerminal pty;
  UniqueFd stopEvent = MakeEventFd();
  UniqueFd hangUpEvent = MakeEventFd();
  UniqueFd unplugEvent = MakeEventFd();
  std::ofstream traceFile;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  ProgrammerProtocol protocol;  // changed only by the serving thread, under mutex
  std::vector<TraceEntry> trace;
  int completedRuns = 0;
  bool hungUp = false;

  // The serving thread's own.
  std::deque<Arrival> incoming;
  Clock::time_point lastArrival{};
  std::priority_queue<PendingAnswer, std::vector<PendingAnswer>, DueLater> answers;
  std::uint64_t answersMade = 0;
  std::deque<std::uint8_t> outgoing;
  Clock::time_point programByteAt{};
  // Unplug once the answer with this order has gone out (UnplugAfter), or at this moment.
  std::optional<std::uint64_t> unplugAfterAnswer;
  std::optional<Clock::time_point> unplugAt;
  // A hang-up discards whatever the host has not read yet, so the line stays up until the host
  // sends again: by then it holds the answers to all N programmed bytes.
  bool hangUpOnNextByte;

  std::thread thread;  // last: starts once everything above is in place
};

ProgrammerSim::Impl::Impl(SimOptions simOptions)
    : options(Checked(std::move(simOptions))),
      byteTime(ByteTime(options.Baud)),
      pty(OpenRawPseudoTerminal()),
      protocol(options),
      hangUpOnNextByte(options.HangupAfter == 0u || options.UnplugAfter == 0u) {
  if (!options.TracePath.empty()) {
    traceFile.open(options.TracePath, std::ios::trunc);
    if (!traceFile)
      throw std::runtime_error("cannot write " + options.TracePath + ": " + std::strerror(errno));
  }
  if (!options.DumpPath.empty()) CheckAtomicWritePossible(options.DumpPath);
  thread = std::thread(&Impl::Serve, this);
}

ProgrammerSim::Impl::~Impl() {
  Signal(stopEvent);
  thread.join();
}

void ProgrammerSim::Impl::Serve() {
  ::prctl(PR_SET_TIMERSLACK, 1UL);  // wake at the due time, not up to 50 µs after it
  for (;;) {
    HandleDue(Clock::now());
    pollfd fds[3] = {
        {stopEvent.Get(), POLLIN, 0},
        // After a hang-up the master is -1, which poll skips.
        {pty.Master.Get(), static_cast<short>(POLLIN | (outgoing.empty() ? 0 : POLLOUT)), 0},
        {unplugEvent.Get(), POLLIN, 0},
    };
    const auto next = NextDue();
    // Wake a little early and poll the rest of the way: a timer wake-up lands tens of
    // microseconds late, which would lengthen every modelled answer.
    constexpr auto WakeEarly = std::chrono::microseconds(150);
    timespec timeout{};
    if (next) timeout = ToTimespec(*next - Clock::now() - WakeEarly);
    if (::ppoll(fds, 3, next ? &timeout : nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "programmer simulator: ppoll: %s\n", std::strerror(errno));
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[2].revents != 0) {
      HangUp();
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t drained = ::read(unplugEvent.Get(), &count, sizeof count);
    }
    if (pty.Master && (fds[1].revents & POLLOUT)) FlushOutgoing();
    if (pty.Master && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadFromHost();
  }
}

void ProgrammerSim::Impl::ReadFromHost() {
  std::uint8_t buffer[256];
  for (;;) {
    const ssize_t got = ::read(pty.Master.Get(), buffer, sizeof buffer);
    if (got > 0) {
      const auto now = Clock::now();
      for (ssize_t i = 0; i < got; ++i) {
        lastArrival = std::max(now, lastArrival) + byteTime;
        incoming.push_back({lastArrival, buffer[i]});
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    // End of file or an error: the line is gone (not expected while the slave is held), and
    // polling on would spin.
    HangUp();
    return;
  }
}

// Works through bytes and answers in time order, up to now.
void ProgrammerSim::Impl::HandleDue(Clock::time_point now) {
  for (;;) {
    if (unplugAt && *unplugAt <= now) {
      unplugAt.reset();
      HangUp();
      return;
    }
    const bool answerDue = !answers.empty() && answers.top().Due <= now;
    const bool byteDue = !incoming.empty() && incoming.front().At <= now;
    if (answerDue && (!byteDue || answers.top().Due <= incoming.front().At)) {
      const PendingAnswer answer = answers.top();
      answers.pop();
      SendAnswer(answer.Byte);
      // A moment for the host to read it, then the cable is out.
      if (unplugAfterAnswer == answer.Order) unplugAt = answer.Due + std::chrono::milliseconds(2);
    } else if (byteDue) {
      const Arrival arrival = incoming.front();
      incoming.pop_front();
      HandleByte(arrival);
    } else {
      return;
    }
  }
}

void ProgrammerSim::Impl::HandleByte(const Arrival& arrival) {
  const auto micros =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(arrival.At - start).count());
  if (traceFile) {
    char line[40];
    std::snprintf(line, sizeof line, "%llu %02x\n", static_cast<unsigned long long>(micros), arrival.Byte);
    traceFile << line << std::flush;
  }
  {
    std::lock_guard lock(mutex);
    trace.push_back({micros, arrival.Byte});
  }
  changed.notify_all();
  if (hangUpOnNextByte) {
    HangUp();
    return;
  }

  ProgrammerProtocol::Outcome outcome;
  const bool completesPair = protocol.AwaitingData();
  {
    std::lock_guard lock(mutex);
    outcome = protocol.Receive(arrival.Byte);
  }
  if (protocol.AwaitingData()) programByteAt = arrival.At;
  if (outcome.Reply) {
    auto due = arrival.At + byteTime + outcome.Reply->ExtraDelay;
    if (completesPair && arrival.At - programByteAt >= std::chrono::milliseconds(100))
      due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(options.StalePairEchoMs));
    answers.push({HeldByLatencyTimer(due), answersMade++, outcome.Reply->Byte});
  }
  if (outcome.Programmed && options.HangupAfter && protocol.ProgrammedBytes() >= *options.HangupAfter)
    hangUpOnNextByte = true;
  if (outcome.Programmed && options.UnplugAfter && protocol.ProgrammedBytes() == *options.UnplugAfter) {
    if (outcome.Reply)
      unplugAfterAnswer = answersMade - 1;
    else
      unplugAt = arrival.At;
  }
  if (outcome.RunEnded) {
    WriteDump();
    {
      std::lock_guard lock(mutex);
      ++completedRuns;
    }
    changed.notify_all();
  }
}

void ProgrammerSim::Impl::SendAnswer(std::uint8_t byte) {
  outgoing.push_back(byte);
  FlushOutgoing();
}

void ProgrammerSim::Impl::FlushOutgoing() {
  while (!outgoing.empty()) {
    const ssize_t wrote = ::write(pty.Master.Get(), &outgoing.front(), 1);
    if (wrote == 1) {
      outgoing.pop_front();
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno == EAGAIN) return;  // the host is not reading; poll for room
    HangUp();
    return;
  }
}

void ProgrammerSim::Impl::WriteDump() {
  if (options.DumpPath.empty()) return;
  try {
    WriteFileAtomically(options.DumpPath, protocol.Chip());  // only this thread changes the chip
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "programmer simulator: %s\n", error.what());
  }
}

void ProgrammerSim::Impl::HangUp() {
  {
    // Set before the line drops, so a host that sees it drop also sees HungUp().
    std::lock_guard lock(mutex);
    hungUp = true;
  }
  pty.Master.Reset();
  pty.Slave.Reset();
  // The notice after the drop: whoever waits for it (a test's unplug) knows the next write fails.
  Signal(hangUpEvent);
  incoming.clear();
  answers = {};
  outgoing.clear();
  unplugAt.reset();
  unplugAfterAnswer.reset();
  changed.notify_all();
}

Clock::time_point ProgrammerSim::Impl::HeldByLatencyTimer(Clock::time_point due) const {
  if (options.LatencyMs <= 0) return due;
  const auto tick = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(options.LatencyMs));
  const auto ticks = (due - start + tick - Clock::duration(1)) / tick;
  return start + ticks * tick;
}

std::optional<Clock::time_point> ProgrammerSim::Impl::NextDue() const {
  std::optional<Clock::time_point> next = unplugAt;
  const auto consider = [&](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
  if (!answers.empty()) consider(answers.top().Due);
  if (!incoming.empty()) consider(incoming.front().At);
  return next;
}

ProgrammerSim::ProgrammerSim(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

ProgrammerSim::~ProgrammerSim() = default;

const std::string& ProgrammerSim::SlavePath() const { return impl_->pty.SlavePath; }

std::vector<std::uint8_t> ProgrammerSim::Chip() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->protocol.Chip();
}

std::vector<TraceEntry> ProgrammerSim::Trace() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->trace;
}

int ProgrammerSim::CompletedRuns() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->completedRuns;
}

bool ProgrammerSim::HungUp() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hungUp;
}

void ProgrammerSim::Unplug() { Signal(impl_->unplugEvent); }

int ProgrammerSim::HangUpNotifyFd() const { return impl_->hangUpEvent.Get(); }

bool ProgrammerSim::WaitForCompletedRuns(int runs, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->completedRuns >= runs; });
}

bool ProgrammerSim::WaitForReceived(std::size_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->trace.size() >= bytes; });
}
