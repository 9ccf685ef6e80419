// A SIGTERM mid-upload ends the command as Stop does, and wakes an event loop that waits for it.
#include "programming/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "programmer_sim.h"
#include "programming/command_runner.h"
#include "programming/live_log.h"
#include "serial/serial_link.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

class Observer : public CommandObserver {
 public:
  std::optional<std::filesystem::path> ChooseFile(const char*) override { return file; }
  bool Confirm(const std::string&) override { return true; }
  void Finished(const CommandResult& r) override { result = r; }
  std::optional<std::filesystem::path> file;
  CommandResult result;
};

TEST(StopSignals, ASigtermMidUploadStopsAfterTheCurrentByteAndWakesTheLoop) {
  SerialLink::ClockStart();
  ProgrammerSim sim(SimOptions{.Baud = 9600});
  ScopedEnv com2("ZELKARO_COM2", sim.SlavePath());
  TempDir dir;
  LiveLog log;
  Observer observer;
  observer.file = dir.Write("image.bin", std::vector<std::uint8_t>(300, 0x21));
  CommandRunner runner;
  StopCommandsOnSignals(runner);
  ASSERT_EQ(StopSignalNumber(), 0);

  CommandRequest request(log);
  request.Kind = CommandKind::FlashBin;
  request.PortMode = SerialLink::Com2Mode;
  request.PaceBinaryLoad = false;
  ASSERT_TRUE(runner.Start(request, observer));
  while (runner.Running() && runner.Progress().Stage != CommandStage::Uploading) std::this_thread::sleep_for(1ms);
  std::raise(SIGTERM);
  pollfd wake{StopSignalFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&wake, 1, 5000), 1);
  runner.Wait();

  EXPECT_EQ(StopSignalNumber(), SIGTERM);
  EXPECT_EQ(observer.result.Outcome, CommandOutcome::Stopped);
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(sim.Trace().back().Byte, 0x00);
  EXPECT_EQ(sim.Trace().size(), 2 + 2 * observer.result.Upload.Sent);
}

}  // namespace
