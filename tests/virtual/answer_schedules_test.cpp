// The upload and the erase check against thousands of seeded answer schedules, on a virtual
// clock: a reference programmer records what it really answered to each pair and what its chip
// holds, and the command's report is held against that. A failing schedule prints its seed;
// ZELKARO_SCHEDULE_SEED=N runs that one alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_observer.h"
#include "programming/discard_log.h"
#include "programming/flashing.h"
#include "virtual_link.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Inside: what the upload assumes of a programmer (answers in order, at most one a pair, within
// the window or never). Outside: answers later than the window, bytes no pair asked for, a
// stale pair whose answer is lost, a programmer busy long after the erase.
enum class Kind { OnTime, LateInWindow, Missing, Wrong, Bursts, Drifting, LatencyTicks, StalePair, Mixed, Stalls,
                  BeyondWindow, ExtraBytes, LostStaleAnswer, BusyAfterErase };
constexpr Kind InsideKinds[] = {Kind::OnTime, Kind::LateInWindow, Kind::Missing, Kind::Wrong, Kind::Bursts,
                                Kind::Drifting, Kind::LatencyTicks, Kind::StalePair, Kind::Mixed, Kind::Stalls};
constexpr Kind OutsideKinds[] = {Kind::BeyondWindow, Kind::ExtraBytes, Kind::LostStaleAnswer, Kind::BusyAfterErase};

const char* NameOf(Kind kind) {
  constexpr const char* names[] = {"on time", "late in the window", "missing", "wrong", "bursts", "drifting",
                                   "latency ticks", "stale pair", "mixed", "stalls", "beyond the window", "extra bytes",
                                   "lost stale answer", "busy after the erase"};
  return names[static_cast<int>(kind)];
}

// The programmer's side of the contract, written out here so that the test builds against any
// version of the upload: an answer comes within 61 ms of its data byte, one after the 11 ms
// read time-out is late.
constexpr double AnswerWindowMs = 61;
constexpr double OnTimeAnswerMs = 11;
// The latest an answer inside the assumptions comes after its data byte reached the programmer.
constexpr double LatestInside = AnswerWindowMs - 1;

// The programmer: the byte protocol, a chip of flash cells (programming only clears bits), and
// answers dealt out by the schedule.
class ScheduledProgrammer : public VirtualLink::Peer {
 public:
  ScheduledProgrammer(Kind kind, std::mt19937_64& random) : kind_(kind), random_(random), chip_(64) {
    for (auto& cell : chip_) cell = static_cast<std::uint8_t>(random_());  // not erased
    if (kind == Kind::StalePair || kind == Kind::LostStaleAnswer) {
      awaitingData_ = true;  // an earlier run died after a program byte
      address_ = Pick(0, 3);
    }
    burstMs_ = 15 + Pick(0, 25);
    driftPerPair_ = 0.5 + Uniform(0, 3);
    busyUntil_ = 250 + Uniform(0, 150);
  }

  void Receive(std::uint8_t byte, double atMs) override {
    if (!awaitingData_) {
      if (byte == 0xFF) {
        std::fill(chip_.begin(), chip_.end(), 0xFF);
        address_ = 0;
        own_.clear();
        receivedAt_.clear();
        ++erases_;
      } else if (byte == 0x01) {
        awaitingData_ = true;
      } else if (byte == 0x00) {
        address_ = 0;
      }
      return;
    }
    awaitingData_ = false;
    const bool stale = erases_ == 0 && own_.empty() && byte == 0xFF && !staleTaken_;
    if (address_ < chip_.size()) chip_[address_] &= byte;
    ++address_;
    if (stale) {
      // The erase taken for the data byte an earlier run never sent: answered, unless lost.
      staleTaken_ = true;
      if (kind_ == Kind::StalePair) Answer(0xFF, atMs + Uniform(0.1, LatestInside));
      return;
    }
    Pair(byte, atMs);
  }

  const std::vector<std::optional<std::uint8_t>>& OwnAnswers() const { return own_; }
  const Bytes& Chip() const { return chip_; }
  bool Outside() const { return !broken_.empty(); }
  // Pairs near a byte that broke the assumptions: those whose windows it may fall into.
  bool Touched(std::size_t pair) const {
    for (const double at : broken_)
      if (receivedAt_[pair] >= at - 2 * AnswerWindowMs && receivedAt_[pair] <= at + 2 * AnswerWindowMs) return true;
    return false;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
  bool Chance(double p) { return Uniform(0, 1) < p; }

  void Answer(std::uint8_t byte, double atMs) {
    VirtualLink::Deliver(byte, atMs);
    lastArrival_ = std::max(lastArrival_, atMs);
  }

  void Pair(std::uint8_t data, double atMs) {
    const std::size_t k = own_.size();
    receivedAt_.push_back(atMs);
    Kind kind = kind_;
    if (kind == Kind::Mixed) kind = InsideKinds[Pick(0, 6)];
    const bool wrong = kind == Kind::Wrong ? Chance(0.3) : Chance(0.03);
    const std::uint8_t answer = wrong ? static_cast<std::uint8_t>(data ^ (1 + Pick(0, 254))) : data;
    // Stalls: now and then it stops answering for a few pairs, then answers late for a while,
    // so the upload's windows come to overlap.
    if (kind == Kind::Stalls && stalled_ == 0 && lateRun_ == 0 && Chance(0.15)) stalled_ = Pick(2, 6);
    if (stalled_ > 0) {
      if (--stalled_ == 0) lateRun_ = Pick(1, 4);
      own_.push_back(std::nullopt);
      return;
    }
    if (kind == Kind::Missing ? Chance(0.25) : Chance(0.02)) {
      own_.push_back(std::nullopt);
      return;
    }
    double delay = Uniform(0.05, 2);
    if (lateRun_ > 0) {
      --lateRun_;
      delay = Uniform(0.05, LatestInside);
    }
    switch (kind) {
      case Kind::LateInWindow: delay = Chance(0.5) ? delay : Uniform(OnTimeAnswerMs, LatestInside); break;
      case Kind::Drifting: delay = std::min(LatestInside, delay + driftPerPair_ * static_cast<double>(k)); break;
      case Kind::BeyondWindow: delay = Chance(0.15) ? Uniform(AnswerWindowMs + 1, 200) : delay; break;
      default: break;
    }
    double arrival = atMs + delay;
    if (kind == Kind::Bursts) arrival = std::ceil(arrival / burstMs_) * burstMs_;
    if (kind == Kind::LatencyTicks) arrival = std::ceil(arrival / 16) * 16;
    if (kind == Kind::BusyAfterErase) arrival = std::max(arrival, busyUntil_);
    arrival = std::max(arrival, lastArrival_);  // in order
    const bool inside = arrival <= atMs + LatestInside;
    if (!inside && kind != Kind::BeyondWindow && kind != Kind::BusyAfterErase) {
      own_.push_back(std::nullopt);  // held too long: lost, as a real one would be
      return;
    }
    if (!inside) broken_.push_back(arrival);
    own_.push_back(answer);
    Answer(answer, arrival);
    if (kind_ == Kind::ExtraBytes && Chance(0.08)) {
      const double extra = arrival + Uniform(0, 30);
      broken_.push_back(extra);
      Answer(static_cast<std::uint8_t>(random_()), extra);
    }
  }

  const Kind kind_;
  std::mt19937_64& random_;
  Bytes chip_;
  std::size_t address_ = 0;
  bool awaitingData_ = false;
  bool staleTaken_ = false;
  int erases_ = 0;
  std::vector<std::optional<std::uint8_t>> own_;  // the current run's answers, a pair each
  std::vector<double> receivedAt_;
  std::vector<double> broken_;  // when bytes outside the assumptions arrived
  double lastArrival_ = 0;
  double burstMs_ = 20;
  double driftPerPair_ = 1;
  double busyUntil_ = 300;
  int stalled_ = 0;  // answers still to leave out
  int lateRun_ = 0;  // late answers still to give after a stall
};


// Flash bin of the image, as a front end runs it, over the virtual line as attached.
CommandResult FlashOnTheVirtualLine(const LoadedImage& image) {
  DiscardLog log;
  CommandRequest request(log);
  request.Kind = CommandKind::FlashBin;
  request.PortMode = "VIRTUAL:9600,N,8,1";
  request.RequirePort = true;
  request.PaceBinaryLoad = false;
  request.Image = image;
  FakeObserver observer;
  observer.file = "image.bin";  // not read: the request holds the image
  return RunCommand(request, observer);
}

struct Verdict {
  bool inside = true;
  bool falsePass = false;
  std::string fault;  // empty when every check held
};

Verdict RunSchedule(std::uint64_t seed, Kind kind) {
  std::mt19937_64 random(seed);
  const std::size_t size = 1 + random() % 40;
  // Few distinct values, so that another pair's answer often looks right.
  const int alphabet = 1 + static_cast<int>(random() % 3);
  LoadedImage image;
  for (std::size_t a = 0; a < size; ++a) (void)image.Store(static_cast<std::uint32_t>(a), static_cast<std::uint8_t>(0x40 + random() % alphabet));
  const double jitter = random() % 2 == 0 ? 0 : 3;

  ScheduledProgrammer programmer(kind, random);
  VirtualLink::Attach(&programmer, jitter, seed);
  const CommandResult result = FlashOnTheVirtualLine(image);

  Verdict verdict;
  verdict.inside = !programmer.Outside() && kind != Kind::LostStaleAnswer;
  std::ostringstream fault;
  const std::set<std::uint16_t> failed(result.Upload.Failed.begin(), result.Upload.Failed.end());
  const auto& own = programmer.OwnAnswers();
  if (result.Outcome != CommandOutcome::Done) fault << "outcome " << static_cast<int>(result.Outcome) << "; ";
  if (result.Upload.Sent != size) fault << "sent " << result.Upload.Sent << " of " << size << "; ";
  for (std::size_t a = 0; a < size && a < result.Upload.Sent; ++a) {
    const bool ownRight = a < own.size() && own[a] && *own[a] == image.Bytes[a];
    const bool reportedEchoed = failed.count(static_cast<std::uint16_t>(a)) == 0;
    if (reportedEchoed && !ownRight) verdict.falsePass = true;
    if (!verdict.inside && programmer.Touched(a)) continue;
    // Also the other way round: every address whose own answer was wrong or missing failed.
    if (reportedEchoed && !ownRight) fault << "address " << a << " reported echoed without its own right answer; ";
  }
  const bool ok = result.Outcome == CommandOutcome::Done && failed.empty();
  const Bytes chipStart(programmer.Chip().begin(), programmer.Chip().begin() + static_cast<long>(size));
  if (ok && chipStart != Bytes(image.Bytes.begin(), image.Bytes.begin() + static_cast<long>(size))) {
    verdict.falsePass = true;
    if (verdict.inside) fault << "ok, but the chip differs from the image; ";
  }
  verdict.fault = fault.str();
  return verdict;
}

// ---- a few schedules written out, each showing what one safeguard is for ----

// Answers each pair at once with its own byte, except where the script says otherwise: the
// answers (value, or -1 for the right one; delay after the data byte) of a pair, none for a
// lost one. Answers leave in the order they are due.
class ScriptedProgrammer : public VirtualLink::Peer {
 public:
  using Answers = std::vector<std::pair<int, double>>;
  explicit ScriptedProgrammer(std::map<std::size_t, Answers> script, double staleEchoMs = -1)
      : script_(std::move(script)), staleEchoMs_(staleEchoMs), awaitingData_(staleEchoMs >= 0) {}

  void Receive(std::uint8_t byte, double atMs) override {
    if (!awaitingData_) {
      if (byte == 0xFF) pair_ = 0, ++erases_;
      if (byte == 0x01) awaitingData_ = true;
      return;
    }
    awaitingData_ = false;
    if (erases_ == 0 && staleEchoMs_ >= 0) {  // the erase, taken for a waiting data byte
      VirtualLink::Deliver(byte, atMs + staleEchoMs_);
      return;
    }
    const auto it = script_.find(pair_++);
    const Answers answers = it == script_.end() ? Answers{{-1, 0.1}} : it->second;
    for (const auto& [value, delay] : answers)
      VirtualLink::Deliver(value < 0 ? byte : static_cast<std::uint8_t>(value), atMs + delay);
  }
  int Erases() const { return erases_; }

 private:
  std::map<std::size_t, Answers> script_;
  double staleEchoMs_;
  bool awaitingData_;
  std::size_t pair_ = 0;
  int erases_ = 0;
};

struct ScriptCase {
  const char* name;
  std::map<std::size_t, ScriptedProgrammer::Answers> script;
  std::vector<std::uint16_t> failed;
  std::uint32_t late = 0;
  double staleEchoMs = -1;
};
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptedAnswers : public ::testing::TestWithParam<ScriptCase> {};

// 32 equal bytes: any pair's answer looks right for any other.
TEST_P(ScriptedAnswers, FailExactlyTheseAddresses) {
  const ScriptCase& c = GetParam();
  ScriptedProgrammer programmer(c.script, c.staleEchoMs);
  VirtualLink::Attach(&programmer, 0, 1);
  LoadedImage image;
  for (std::uint32_t a = 0; a < 32; ++a) (void)image.Store(a, 0x42);
  const CommandResult result = FlashOnTheVirtualLine(image);
  EXPECT_EQ(result.Outcome, CommandOutcome::Done);
  EXPECT_EQ(result.Upload.Failed, c.failed);
  EXPECT_EQ(result.Upload.Late, c.late);
  EXPECT_EQ(result.EraseRepeated, c.staleEchoMs >= 0);
  EXPECT_EQ(programmer.Erases(), 1) << "the chip was erased";
}

constexpr int Wrong = 0x99;

INSTANTIATE_TEST_SUITE_P(
    Rows, ScriptedAnswers,
    ::testing::Values(
        // Within the window: late, and its own.
        ScriptCase{"LateInTheWindow", {{9, {{-1, 40}}}}, {}, 1},
        // Just beyond 9's window, before 10 goes: no pair's answer, dropped; 10 judged on its own.
        ScriptCase{"BeyondTheWindowBeforeTheNextPair", {{9, {{-1, 63}}}}, {9}},
        // A second byte after an on-time answer: which one was 5's own cannot be told.
        ScriptCase{"ASecondByteAfterTheAnswer", {{5, {{-1, 0.1}, {Wrong, 3}}}}, {5}},
        // 10's answer beyond its window lands in 11's, whose own wrong answer follows: 11 is
        // heard out to its window's end and fails on two bytes; 12 is judged on its own.
        ScriptCase{"BeyondTheWindowIntoTheNextsThenItsOwnWrong", {{10, {{-1, 75}}}, {11, {{Wrong, 50}}}}, {10, 11}},
        ScriptCase{"BeyondTheWindowThenTheNextLateAndWrong", {{9, {{-1, 90}}}, {10, {{Wrong, 30}}}}, {9, 10}},
        // Three lost answers: the next pairs get the read time-out only, their windows overlap, and
        // once answers come they are judged together. Two bytes for two open pairs: each its own.
        ScriptCase{"SilentThenTwoAnswersForTwoOpenPairs", {{2, {}}, {3, {}}, {4, {}}, {5, {{-1, 30}}}, {6, {{-1, 14}}}},
                   {2, 3, 4}, 2},
        // One byte for two open pairs: it could be either's.
        ScriptCase{"SilentThenOneAnswerForTwoOpenPairs", {{2, {}}, {3, {}}, {4, {}}, {5, {{-1, 30}}}, {6, {}}},
                   {2, 3, 4, 5, 6}},
        // A programmer left mid-pair answers the erase late in the window: the erase goes again.
        ScriptCase{"StalePairAnsweredLate", {}, {}, 0, 58}),
    [](const auto& info) { return std::string(info.param.name); });

std::optional<std::uint64_t> OnlySeed() {
  const char* text = std::getenv("ZELKARO_SCHEDULE_SEED");
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::strtoull(text, nullptr, 10);
}

Kind KindOf(std::uint64_t seed, bool inside) {
  return inside ? InsideKinds[seed % std::size(InsideKinds)] : OutsideKinds[seed % std::size(OutsideKinds)];
}

TEST(AnswerSchedules, InsideTheAssumptionsEveryByteIsJudgedByItsOwnAnswer) {
  const std::uint64_t first = 1, count = OnlySeed() ? 1 : 20000;
  const auto start = std::chrono::steady_clock::now();
  int failures = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t seed = OnlySeed().value_or(first + i);
    const Kind kind = KindOf(seed, true);
    const Verdict verdict = RunSchedule(seed, kind);
    if (!verdict.fault.empty() && failures++ < 10)
      ADD_FAILURE() << "seed " << seed << " (" << NameOf(kind) << "): " << verdict.fault;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << count << " schedules inside the assumptions in " << seconds << " s (" << count / seconds
            << " a second), " << failures << " failed\n";
}

TEST(AnswerSchedules, OutsideTheAssumptionsPairsAwayFromTheFaultAreJudgedRight) {
  const std::uint64_t first = 1000001, count = OnlySeed() ? 1 : 5000;
  int failures = 0, falsePasses = 0, outside = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t seed = OnlySeed().value_or(first + i);
    const Kind kind = KindOf(seed, false);
    const Verdict verdict = RunSchedule(seed, kind);
    if (verdict.inside) continue;  // the schedule happened to break nothing
    ++outside;
    if (verdict.falsePass) ++falsePasses;
    if (!verdict.fault.empty() && failures++ < 10)
      ADD_FAILURE() << "seed " << seed << " (" << NameOf(kind) << "): " << verdict.fault;
  }
  std::cout << outside << " schedules outside the assumptions: " << falsePasses << " gave a false pass ("
            << (outside > 0 ? 100.0 * falsePasses / outside : 0) << " %)\n";
}

}  // namespace
