// Commands on the runner's worker thread, against the simulated programmer: the observer hears
// once, from the worker; progress can be followed from outside; Stop ends the upload cleanly.
#include "programming/command_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#endif

#include "programming/live_log.h"
#include "serial/serial_link.h"
#include "sim_port.h"
#include "fake_observer.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

using Observer = FakeObserver;

class CommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { SerialLink::ClockStart(); }

  void StartSim(SimOptions options = {}) {
    sim.reset();
    sim.emplace(options);
  }

  // Call StartSim first when the command is to reach the simulator: the port mode is taken from
  // sim at this moment, and without one it is AbsentPortMode().
  CommandRequest Request(CommandKind kind) {
    CommandRequest request(log);
    request.Kind = kind;
    request.PortMode = sim ? sim->Mode() : AbsentPortMode();
    request.PaceBinaryLoad = false;
    return request;
  }

  // Each runner is local to a test body, so it is destroyed before these members, which its
  // command uses through the request and the observer.
  TempDir dir;
  LiveLog log;
  Observer observer;
  std::optional<SimPort> sim;
};

TEST_F(CommandRunnerTest, RunsOnAWorkerAndReportsOnceWithProgressAtTheTotal) {
  StartSim(SimOptions{.Baud = 0, .WrongEcho = {2}});
  observer.file = dir.Write("image.bin", std::vector<std::uint8_t>(20, 0x5A));
  CommandRunner runner;
  ASSERT_TRUE(runner.Start(Request(CommandKind::FlashBin), observer));
  EXPECT_FALSE(runner.Start(Request(CommandKind::Erase), observer)) << "one command at a time";
  const CommandResult result = observer.WaitForResult();
  runner.Wait();

  EXPECT_FALSE(runner.Running());
  EXPECT_EQ(observer.results.size(), 1u);
  EXPECT_NE(observer.finishedOn, std::this_thread::get_id());
  EXPECT_EQ(result.Outcome, CommandOutcome::Done);
  EXPECT_EQ(result.Upload.Failed, std::vector<std::uint16_t>{2});
  const CommandProgress progress = runner.Progress();
  EXPECT_EQ(progress.Stage, CommandStage::Finished);
  EXPECT_EQ(progress.Done, 20u);
  EXPECT_EQ(progress.Total, 20u);
  EXPECT_EQ(progress.Mismatches, 1u);
  EXPECT_EQ(result.Kind, CommandKind::FlashBin);
  EXPECT_EQ(log.Lines().at(0), "0000  5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A");

  // The runner takes the next command once the last has ended.
  ASSERT_TRUE(runner.Start(Request(CommandKind::Erase), observer));
  runner.Wait();
  EXPECT_EQ(observer.results.size(), 2u);
}

#ifndef _WIN32
// The time slice a thread has asked for (Linux 6.12 and later); 0 where the kernel keeps none.
std::uint64_t ThreadSliceNs() {
  struct {
    std::uint32_t size, policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime, deadline, period;
  } attr{};
  return syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) == 0 ? attr.runtime : 0;
}

// The command's pauses sleep; only a thread whose timers are tight wakes from them on time: its
// timer slack at 1 µs, and a short slice where the kernel grants one. The command's thread's own,
// and only while it runs: the thread that started it keeps what it had.
TEST_F(CommandRunnerTest, ACommandRunsWithTheTimingItsWaitsNeed) {
  struct TimingObserver : Observer {
    std::optional<std::filesystem::path> ChooseFile(const char*) override {
      slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
      slice = ThreadSliceNs();
      return std::nullopt;
    }
    int slack = -1;
    std::uint64_t slice = 0;
  } seen;
  const int slackBefore = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  const std::uint64_t sliceBefore = ThreadSliceNs();
  CommandRunner runner;
  ASSERT_TRUE(runner.Start(Request(CommandKind::FlashBin), seen));  // no port: it still asks for a file
  EXPECT_EQ(seen.WaitForResult().Outcome, CommandOutcome::Cancelled);
  runner.Wait();
  EXPECT_EQ(seen.slack, 1000) << "nanoseconds, on the command's thread";
  if (sliceBefore != 0) {
    EXPECT_EQ(seen.slice, 100'000u) << "nanoseconds, on the command's thread";
  }
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), slackBefore);
  EXPECT_EQ(ThreadSliceNs(), sliceBefore);
}
#endif

TEST_F(CommandRunnerTest, StopFromAnotherThreadEndsTheUploadAndSendsTheEnd) {
  StartSim(SimOptions{.Baud = 9600});
  observer.file = dir.Write("image.bin", std::vector<std::uint8_t>(400, 0x33));
  CommandRunner runner;
  ASSERT_TRUE(runner.Start(Request(CommandKind::FlashBin), observer));
  // Five bytes done puts the stop in mid-upload and gives the lower bound checked below. Running()
  // is tested too, so that a command that ends early fails the checks instead of looping forever.
  while (runner.Running() && !(runner.Progress().Stage == CommandStage::Uploading && runner.Progress().Done >= 5))
    std::this_thread::sleep_for(1ms);
  runner.Stop();
  const CommandResult result = observer.WaitForResult();
  runner.Wait();

  EXPECT_EQ(result.Outcome, CommandOutcome::Stopped);
  EXPECT_GE(result.Upload.Sent, 5u);
  EXPECT_LT(result.Upload.Sent, 400u);
  ASSERT_TRUE(sim->WaitForCompletedRuns(1, 5s));
  const auto trace = sim->Trace();
  // Each image byte travels as a pair, so 5 bytes sent make 1 + 10 + 1 = 12 entries. A stop that
  // cut a pair in half would break this count.
  ASSERT_EQ(trace.size(), 1 + 2 * result.Upload.Sent + 1) << "erase, the pairs sent, end";
  EXPECT_EQ(trace.back().Byte, 0x00);
  EXPECT_EQ(SerialLink::PortHandle, nullptr);
}

TEST_F(CommandRunnerTest, DestroyingARunnerStopsItsCommandAndWaits) {
  StartSim(SimOptions{.Baud = 9600});
  observer.file = dir.Write("image.bin", std::vector<std::uint8_t>(1000, 0x44));
  {
    // The inner scope is the point of the test: its closing brace runs the destructor in
    // mid-upload. The result must be there right after it, with no further wait.
    CommandRunner runner;
    ASSERT_TRUE(runner.Start(Request(CommandKind::FlashBin), observer));
    while (runner.Running() && runner.Progress().Stage != CommandStage::Uploading) std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(observer.results.size(), 1u);
  EXPECT_EQ(observer.results[0].Outcome, CommandOutcome::Stopped);
  EXPECT_EQ(SerialLink::PortHandle, nullptr);
}

// A front end that read the file itself (one file for several ports) hands the runner its
// image: the file is not read again, and the wire carries exactly that image.
TEST_F(CommandRunnerTest, RunToEndFlashesAGivenImageAndHearsItsProgress) {
  StartSim(SimOptions{.Baud = 0});
  observer.file = dir.Path() / "gone.bin";  // no such file: it must not be read
  CommandRequest request = Request(CommandKind::FlashBin);
  // The image is filled by hand, so its bounds are set by hand as well: addresses 0 to 11 give a
  // highest address of 11 and a count of 12.
  request.Image.emplace();
  for (std::uint8_t a = 0; a < 12; ++a) ASSERT_TRUE(request.Image->Store(a, static_cast<std::uint8_t>(0xA0 + a)));
  request.Image->HighestAddress = 11;
  request.Image->StoredCount = 12;
  CommandRunner runner;
  std::vector<CommandProgress> heard;
  // Returning false from the tick lets the command go on; returning true stops it, as the next
  // test does.
  const auto result = runner.RunToEnd(request, observer, 10ms, [&](const CommandProgress& p) {
    heard.push_back(p);
    return false;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Outcome, CommandOutcome::Done) << result->Error;
  EXPECT_EQ(result->FileName, "gone.bin");
  EXPECT_EQ(result->Upload.Sent, 12u);
  EXPECT_TRUE(result->Upload.Failed.empty());
  EXPECT_EQ(observer.results.size(), 1u) << "the front end's observer still hears the end";
  ASSERT_GE(heard.size(), 2u) << "ticks while it runs and once at the end";
  EXPECT_EQ(heard.back().Stage, CommandStage::Finished);
  ASSERT_TRUE(sim->WaitForCompletedRuns(1, 5s));
  std::vector<std::uint8_t> wire;
  for (const auto& entry : sim->Trace()) wire.push_back(entry.Byte);
  // The wire should carry FF, then 01 A0, 01 A1 and so on to 01 AB, then 00: 26 bytes in all.
  std::vector<std::uint8_t> expected{0xFF};
  for (std::uint8_t a = 0; a < 12; ++a) expected.insert(expected.end(), {0x01, static_cast<std::uint8_t>(0xA0 + a)});
  expected.push_back(0x00);
  EXPECT_EQ(wire, expected);
}

TEST_F(CommandRunnerTest, RunToEndStopsWhenItsTickSaysSo) {
  StartSim(SimOptions{.Baud = 9600});
  observer.file = dir.Write("image.bin", std::vector<std::uint8_t>(400, 0x33));
  CommandRunner runner;
  // The stop is decided on a tick, and more bytes may go out before it takes effect, so the checks
  // below allow a range for Sent rather than exactly 5.
  const auto result = runner.RunToEnd(Request(CommandKind::FlashBin), observer, 5ms, [&](const CommandProgress& p) {
    return p.Stage == CommandStage::Uploading && p.Done >= 5;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Outcome, CommandOutcome::Stopped);
  EXPECT_GE(result->Upload.Sent, 5u);
  EXPECT_LT(result->Upload.Sent, 400u);
  ASSERT_TRUE(sim->WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(sim->Trace().back().Byte, 0x00);
}

}  // namespace
