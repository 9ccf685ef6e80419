// The flashing sequence over links as they really are: answers that come late, a USB adapter's
// latency timer, a programmer left mid-pair that answers late, a device that goes away.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <set>
#include <gtest/gtest.h>

#include "programming/answer_reader.h"
#include "programming/answer_window.h"
#include "programming/command_texts.h"
#include "programming/flashing.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "sim_port.h"
#include "fake_observer.h"
#include "test_support.h"
#include "wire.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Counting(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(0x10 + 7 * i);
  return bytes;
}

// Runs commands against one simulator, as a front end would; the file is always chosen.
class LinkFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { SerialLink::ClockStart(); }

  CommandResult Run(SimPort& sim, CommandKind kind, const Bytes& image = {}, const CommandControl& control = {}) {
    observer.file = dir.Write("image.bin", image);
    CommandRequest request(log);
    request.Kind = kind;
    request.PortMode = sim.Mode();
    request.PaceBinaryLoad = false;
    return RunCommand(request, observer, control);
  }

  // The first bytes of the chip.
  static Bytes ChipStart(const SimPort& sim, std::size_t n) {
    const auto chip = sim.Chip();
    return Bytes(chip.begin(), chip.begin() + static_cast<long>(n));
  }

  TempDir dir;
  VectorLog log;
  FakeObserver observer;  // before the erase its beforeChoosing runs
};

// ---- an answer belongs to its own address ----

struct LateCase {
  const char* name;
  std::map<std::uint32_t, double> lateMs;  // an address's answer that much after the wire's time
  std::set<std::uint32_t> wrong;           // answered with a wrong byte
  std::vector<std::uint16_t> failed;       // what the upload must report
  std::uint32_t late;                      // answers accepted late
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateAnswers : public LinkFaultsTest, public ::testing::WithParamInterface<LateCase> {};

// 32 equal bytes, as a late answer of one address then looks right for any other: only its own
// address may judge it.
TEST_P(LateAnswers, FailExactlyTheAddressesWhoseOwnAnswerWasWrongOrMissing) {
  const LateCase& c = GetParam();
  SimPort sim(SimOptions{.Baud = 0, .WrongEcho = c.wrong, .LateEchoMs = c.lateMs});
  const Bytes image(32, 0x42);
  const CommandResult result = Run(sim, CommandKind::FlashBin, image);
  ASSERT_EQ(result.Outcome, CommandOutcome::Done) << ReportLine(result);
  EXPECT_EQ(result.Upload.Failed, c.failed) << ReportLine(result);
  // A busy machine reads an answer later, never sooner: it can only add late ones. The exact
  // count is the virtual link's (answer_schedules_test).
  EXPECT_GE(result.Upload.Late, c.late);
  EXPECT_EQ(result.Upload.Sent, 32u);
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(TraceBytes(sim.Trace()), WireFor(image)) << "one pair a byte, in order, then the end";
  EXPECT_EQ(ChipStart(sim, 32), image);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LateAnswers,
    ::testing::Values(
        // Within the 11 ms read time-out: an ordinary answer.
        LateCase{"InTheReadTimeOutNextRight", {{9, 5}}, {}, {}, 0},
        LateCase{"InTheReadTimeOutNextWrong", {{9, 5}}, {10}, {10}, 0},
        // After the time-out, within the answer window: counted for address 9, and late.
        LateCase{"InTheWindowNextRight", {{9, 30}}, {}, {}, 1},
        LateCase{"InTheWindowNextWrong", {{9, 30}}, {10}, {10}, 1},
        LateCase{"NearTheWindowsEndNextWrong", {{9, 55}}, {10}, {10}, 1},
        // Beyond the window, while the next pair is heard out: address 9 failed, and 10 too,
        // whose window then holds two bytes.
        LateCase{"BeyondTheWindowNextRight", {{9, 90}}, {}, {9, 10}, 0},
        LateCase{"BeyondTheWindowNextWrong", {{9, 90}}, {10}, {9, 10}, 0},
        LateCase{"BeyondTheWindowNextLateAndWrong", {{9, 90}, {10, 30}}, {10}, {9, 10}, 0},
        // 10's answer lands in 11's window, whose own wrong answer follows: 11 fails, not 12.
        LateCase{"BeyondTheWindowIntoTheNextsThenItsOwnWrong", {{10, 75}, {11, 50}}, {11}, {10, 11}, 0},
        // So late that the run is over: it reaches no address.
        LateCase{"AfterTheRunNextWrong", {{9, 400}}, {10}, {9, 10}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkFaultsTest, AMissingAnswerFailsOnlyItsOwnAddressAndASilentProgrammerGetsNoGrace) {
  struct Case {
    const char* name;
    SimOptions options;
    std::vector<std::uint16_t> failed;
    double atMostMs;  // the whole command, with room for a loaded machine
  };
  // Per byte: 11 ms read time-out + 5 ms pause; the graces only until the programmer counts as
  // silent. Wired at 0 baud, so the pairs cost nothing more.
  const double silentMs = 200 + AnswerWindowMs + 40 * 16.0 + MissesBeforeSilent * AnswerWindowMs;
  const Case cases[] = {
      {"no answer at 3 and 7", SimOptions{.Baud = 0, .NoEcho = {3, 7}}, {3, 7}, 5000},
      {"silent", SimOptions{.Baud = 0, .Silent = true}, [] {
         std::vector<std::uint16_t> all(40);
         for (std::uint16_t a = 0; a < 40; ++a) all[a] = a;
         return all;
       }(), silentMs + 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimPort sim(c.options);
    const Bytes image = Counting(40);
    const CommandResult result = Run(sim, CommandKind::FlashBin, image);
    EXPECT_EQ(result.Outcome, CommandOutcome::Done);
    EXPECT_EQ(result.Upload.Failed, c.failed);
    EXPECT_LE(result.Seconds * 1000, c.atMostMs) << "the graces must not add up for a silent programmer";
    ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
    EXPECT_EQ(ChipStart(sim, 40), image);
  }
}

// ---- a USB adapter's latency timer ----

class AdapterLatency : public LinkFaultsTest, public ::testing::WithParamInterface<double> {};

TEST_P(AdapterLatency, GivesNoFalseFailureAndTheChipEqualsTheFile) {
  SimPort sim(SimOptions{.Baud = 9600, .LatencyMs = GetParam()});
  const Bytes image = Counting(40);
  const CommandResult result = Run(sim, CommandKind::FlashBin, image);
  ASSERT_EQ(result.Outcome, CommandOutcome::Done);
  EXPECT_EQ(ReportLine(result).rfind("Flash bin: 40 bytes sent, all echoed back", 0), 0u) << ReportLine(result);
  EXPECT_TRUE(result.Upload.Failed.empty());
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(ChipStart(sim, 40), image);
  EXPECT_EQ(sim.Chip()[40], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Ms, AdapterLatency, ::testing::Values(1.0, 8.0, 16.0, 32.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "ms"; });

// ---- a programmer left mid-pair answers the erase late ----

class LateMidPairAnswer : public LinkFaultsTest, public ::testing::WithParamInterface<double> {};

TEST_P(LateMidPairAnswer, IsCaughtAndTheEraseIsSentAgain) {
  SimPort sim(SimOptions{.Baud = 0, .StalePairEchoMs = GetParam()});
  // A run that died between CmdProgram and its data byte.
  SerialLink::PortOpen(sim.Mode().c_str());
  SerialLink::PortWriteByte(CmdProgram);
  SerialLink::PortClose();
  ASSERT_TRUE(sim.WaitForReceived(1, 5s));

  const Bytes image = Counting(5);
  const CommandResult result = Run(sim, CommandKind::FlashBin, image);
  EXPECT_EQ(result.Outcome, CommandOutcome::Done);
  EXPECT_TRUE(result.EraseRepeated) << "an answer " << GetParam() << " ms late was missed";
  EXPECT_TRUE(result.Upload.Failed.empty()) << ReportLine(result);
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  Bytes wire{CmdProgram, CmdErase};  // the erase taken as the waiting data byte
  const Bytes normal = WireFor(image);
  wire.insert(wire.end(), normal.begin(), normal.end());
  EXPECT_EQ(TraceBytes(sim.Trace()), wire);
  EXPECT_EQ(ChipStart(sim, 6), (Bytes{0x10, 0x17, 0x1E, 0x25, 0x2C, 0xFF})) << "in place, not one address up";
}

// Erase alone listens as long: the erase it sends again is the one that erases.
TEST_P(LateMidPairAnswer, IsCaughtByEraseAloneToo) {
  SimPort sim(SimOptions{.Baud = 0, .StalePairEchoMs = GetParam()});
  SerialLink::PortOpen(sim.Mode().c_str());
  SerialLink::PortWriteByte(CmdProgram);
  SerialLink::PortClose();
  ASSERT_TRUE(sim.WaitForReceived(1, 5s));

  // The simulator answers that late only a pair left waiting 100 ms or more, as the flash
  // commands' 200 ms after opening do by themselves.
  std::this_thread::sleep_for(150ms);
  const CommandResult result = Run(sim, CommandKind::Erase);
  EXPECT_EQ(result.Outcome, CommandOutcome::Done);
  EXPECT_TRUE(result.EraseRepeated) << "an answer " << GetParam() << " ms late was missed";
  ASSERT_TRUE(sim.WaitForReceived(3, 5s));
  EXPECT_EQ(TraceBytes(sim.Trace()), (Bytes{CmdProgram, CmdErase, CmdErase}));
}

// Up to the end of the answer window: 61 ms.
INSTANTIATE_TEST_SUITE_P(Ms, LateMidPairAnswer, ::testing::Values(5.0, 30.0, 45.0, 55.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "ms"; });

// ---- a device that goes away ----

struct GoneCase {
  const char* name;
  CommandKind kind;
  std::optional<std::uint64_t> unplugAfter;  // programmed bytes; nothing: unplugged before the erase
  std::uint32_t sent;
  std::size_t wireBytes;  // what reached the programmer
  bool eraseSent;
  const char* report;
  std::optional<std::string> label;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class DeviceGone : public LinkFaultsTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(DeviceGone, EndsTheCommandAtOnceAndSaysWhereTheChipWasLeft) {
  const GoneCase& c = GetParam();
  SimPort sim(SimOptions{.Baud = 0, .UnplugAfter = c.unplugAfter});
#ifdef _WIN32
  if (!c.unplugAfter) GTEST_SKIP() << "the simulator runs in its own process";
#endif
  const auto unplug = [&] { ASSERT_TRUE(sim.Unplug()); };
  CommandControl control;
  if (!c.unplugAfter) {
    observer.beforeChoosing = unplug;
    control.StageBegins = [&](CommandStage stage) {
      if (stage == CommandStage::Erasing && c.kind == CommandKind::Erase) unplug();
    };
  }
  const Bytes image = Counting(10);
  const auto start = std::chrono::steady_clock::now();
  const CommandResult result = Run(sim, c.kind, image, control);
  EXPECT_EQ(result.Outcome, CommandOutcome::PortLost);
  EXPECT_EQ(result.EraseSent, c.eraseSent);
  EXPECT_EQ(result.Upload.Sent, c.sent);
  std::string report = c.report;
  report.replace(report.find("COM2"), 4, PortNameOf(sim.Mode()));
  // The last pair's echo races the hang-up: a busy machine may read the line only after it went,
  // and then rightly reports that byte as not echoed back. Any other difference is a fault.
  const std::string line = ReportLine(result);
  const std::string lastEchoLost =
      report + "; 1 not echoed back, the last at address " + std::to_string(c.sent > 0 ? c.sent - 1 : 0);
  EXPECT_TRUE(line == report || (c.sent > 0 && line == lastEchoLost)) << line << "\nnot: " << report;
  EXPECT_EQ(LabelCaption(result), c.label);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "it must not run on against a dead line";
  const Bytes wire = WireFor(image);
  EXPECT_EQ(TraceBytes(sim.Trace()), Bytes(wire.begin(), wire.begin() + static_cast<long>(c.wireBytes)))
      << "nothing after the device went";
  EXPECT_EQ(SerialLink::PortHandle, nullptr);
  EXPECT_FALSE(SerialLink::PortLost()) << "the next port starts afresh";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DeviceGone,
    ::testing::Values(
        GoneCase{"FlashUnpluggedBeforeTheErase", CommandKind::FlashBin, std::nullopt, 0, 0, false,
                 "Flash bin: COM2 went away before the erase; nothing was sent, the chip is as it was", std::nullopt},
        GoneCase{"FlashUnpluggedAtTheErase", CommandKind::FlashBin, 0, 0, 1, true,
                 "Flash bin: COM2 went away after the erase was sent; nothing was programmed", "Port lost at 0"},
        GoneCase{"FlashUnpluggedAfterOneByte", CommandKind::FlashBin, 1, 1, 3, true,
                 "Flash bin: COM2 went away after 1 of 10 bytes; the chip holds a partial program", "Port lost at 1"},
        GoneCase{"FlashUnpluggedMidRun", CommandKind::FlashBin, 6, 6, 13, true,
                 "Flash bin: COM2 went away after 6 of 10 bytes; the chip holds a partial program", "Port lost at 6"},
        GoneCase{"EraseUnpluggedBeforeItsByte", CommandKind::Erase, std::nullopt, 0, 0, false,
                 "Erase: COM2 went away; nothing was sent", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkFaultsTest, StopDuringTheEraseWaitSaysTheChipIsErased) {
  SimPort sim(SimOptions{.Baud = 0});
  std::atomic<bool> stop{false};
  CommandControl control;
  control.Stop = &stop;
  control.StageBegins = [&](CommandStage stage) {
    if (stage == CommandStage::Erasing) stop = true;
  };
  const CommandResult result = Run(sim, CommandKind::FlashBin, Counting(10), control);
  EXPECT_EQ(result.Outcome, CommandOutcome::Stopped);
  EXPECT_EQ(ReportLine(result), "Flash bin: stopped after the erase; the chip is erased");
  EXPECT_EQ(StoppedMessage(result), "Flash bin stopped after the erase; the chip is erased.");
}

}  // namespace
