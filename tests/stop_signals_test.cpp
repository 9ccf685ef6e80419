// A SIGTERM mid-upload ends the command as Stop does, and wakes an event loop that waits for it.
#include "programming/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <pthread.h>

#include <chrono>
#include <optional>
#include <csignal>
#include <thread>

#include "programmer_sim.h"
#include "programming/command_runner.h"
#include "programming/live_log.h"
#include "serial/serial_link.h"
#include "fake_observer.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

// Written inside a signal handler and read by the test, which is what volatile sig_atomic_t is
// for.
volatile std::sig_atomic_t noted = 0;

using Observer = FakeObserver;

TEST(StopSignals, ASigtermMidUploadStopsAfterTheCurrentByteAndWakesTheLoop) {
  SerialLink::ClockStart();
  ProgrammerSim sim(SimOptions{.Baud = 9600});
  ScopedEnv com2("ZELKARO_COM2", sim.SlavePath());
  TempDir dir;
  LiveLog log;
  Observer observer;
  observer.file = dir.Write("image.bin", std::vector<std::uint8_t>(300, 0x21));
  CommandRunner runner;
  const StopSignalRegistration registration(runner);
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
  const CommandResult result = observer.WaitForResult();

  EXPECT_EQ(StopSignalNumber(), SIGTERM);
  EXPECT_EQ(result.Outcome, CommandOutcome::Stopped);
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(sim.Trace().back().Byte, 0x00);
  EXPECT_EQ(sim.Trace().size(), 2 + 2 * result.Upload.Sent);
}

void NoteSignal(int signal) { noted = signal; }

// The registration ends before its runner can go: the handlers it replaced are back, and a
// signal then reaches no runner. A newer registration is not undone by an older one's end.
TEST(StopSignals, TheRegistrationsEndGivesBackTheHandlersItReplaced) {
  // The test's own handler goes in first, so there is a known one to give back; before keeps
  // whatever the test program had.
  struct sigaction own {};
  own.sa_handler = NoteSignal;
  sigemptyset(&own.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGHUP, &own, &before), 0);
  {
    CommandRunner first;
    CommandRunner second;
    // The optional lets the older registration end while the newer one is still in scope, the
    // reverse of normal scope order.
    std::optional<StopSignalRegistration> older(std::in_place, first);
    {
      const StopSignalRegistration newer(second);
      older.reset();
      struct sigaction now {};
      ::sigaction(SIGHUP, nullptr, &now);
      EXPECT_NE(now.sa_handler, NoteSignal) << "the newer registration still holds the signal";
    }
  }
  struct sigaction after {};
  ::sigaction(SIGHUP, nullptr, &after);
  // The newer registration began while the older one was in place, yet its end must lead back to
  // NoteSignal, not to the older one's handler.
  EXPECT_EQ(after.sa_handler, NoteSignal);
  noted = 0;
  std::raise(SIGHUP);
  EXPECT_EQ(noted, SIGHUP) << "the handler that was there before got it";
  ::sigaction(SIGHUP, &before, nullptr);
}

// A runner's worker never takes a stop signal: it is the front end's thread that handles it.
TEST(StopSignals, TheWorkerThreadHasTheStopSignalsBlocked) {
  sigset_t mask{};
  FakeObserver observer;
  observer.beforeChoosing = [&] { pthread_sigmask(SIG_BLOCK, nullptr, &mask); };
  observer.answer = false;
  LiveLog log;
  CommandRunner runner;
  CommandRequest request(log);
  request.Kind = CommandKind::FlashBin;
  request.PortMode = "/nonexistent/zelkaro-port:9600,N,8,1";
  ASSERT_TRUE(runner.Start(request, observer));
  runner.Wait();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(sigismember(&mask, signal), 1) << signal;
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_EQ(sigismember(&mine, SIGTERM), 0) << "the starting thread is as it was";
}

}  // namespace
