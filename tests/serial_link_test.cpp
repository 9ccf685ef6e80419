#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "programmer_sim.h"
#include "serial/serial_link.h"
#include "test_support.h"

using namespace SerialLink;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Every test starts and ends with no port open, as the program does between commands.
class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ClockStart(); }
  void TearDown() override { PortClose(); }
};

TEST_F(SerialLinkTest, OpensThroughTheEnvironmentAsRaw9600EightNOneWithoutFlowControl) {
  PtyPeer peer;
  ScopedEnv com2("ZELKARO_COM2", peer.SlavePath());
  ASSERT_TRUE(PortOpen(Com2Mode));
  EXPECT_NE(PortHandle, nullptr);

  termios seen{};
  ASSERT_EQ(tcgetattr(peer.MasterFd(), &seen), 0);  // a pty master reports its slave's settings
  EXPECT_EQ(cfgetospeed(&seen), B9600);
  EXPECT_EQ(cfgetispeed(&seen), B9600);
  EXPECT_EQ(seen.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(seen.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(seen.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(seen.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP | INPCK), 0u);
  EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(seen.c_oflag & OPOST, 0u);
}

TEST_F(SerialLinkTest, BytesPassUnchangedBothWays) {
  PtyPeer peer;
  ScopedEnv com1("ZELKARO_COM1", peer.SlavePath());
  ASSERT_TRUE(PortOpen(Com1Mode));
  // Bytes a cooked line would translate, strip or act on.
  const std::vector<std::uint8_t> bytes{0x00, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x1A, 0x7F, 0xFF};
  for (auto b : bytes) PortWriteByte(b);
  EXPECT_EQ(peer.Receive(200), bytes);
  for (auto b : bytes) {
    peer.Send(b);
    EXPECT_EQ(PortReadByte(), b);  // 0xFF comes back as 255, not as -1
  }
}

TEST_F(SerialLinkTest, PortsThatCannotBeOpenedGiveFalseAndCloseHarmlessly) {
  TempDir dir;
  const auto regular = dir.Write("not-a-port", std::string_view("x"));
  const std::string cases[] = {(dir.Path() / "missing").string(), regular.string(), dir.Path().string()};
  for (const auto& device : cases) {
    SCOPED_TRACE(device);
    ScopedEnv com2("ZELKARO_COM2", device);
    EXPECT_FALSE(PortOpen(Com2Mode));
    EXPECT_EQ(PortReadByte(), -1);
    PortWriteByte(0x55);  // lost without harm
    PortClose();
    EXPECT_EQ(PortHandle, nullptr);
  }
}

TEST_F(SerialLinkTest, AnEmptyVariableMeansTheDefaultDevice) {
  ScopedEnv com1("ZELKARO_COM1", std::string());
  ScopedEnv com2("ZELKARO_COM2", std::nullopt);
  EXPECT_EQ(DevicePathForPort("COM1"), "/dev/ttyS0");
  EXPECT_EQ(DevicePathForPort("COM2"), "/dev/ttyS1");
  EXPECT_EQ(DevicePathForPort("LPT1"), "");
}

TEST_F(SerialLinkTest, OpeningAgainWithoutClosingReleasesTheFirstHandle) {
  PtyPeer peer;
  ScopedEnv com2("ZELKARO_COM2", peer.SlavePath());
  ASSERT_TRUE(PortOpen(Com2Mode));
  EXPECT_TRUE(PortOpen(Com2Mode));  // the exclusive first handle would refuse this
}

TEST_F(SerialLinkTest, APortHeldByAnotherProgramDoesNotOpenAndIsFreeAfterClose) {
  PtyPeer peer;
  ScopedEnv com2("ZELKARO_COM2", peer.SlavePath());
  {
    const int other = ::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(PortOpen(Com2Mode));
    PortClose();
    ::close(other);
  }
  ASSERT_TRUE(PortOpen(Com2Mode));
  const int other = ::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "an open port must be exclusive";
  PortClose();
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "a closed port must be free";
  ::close(other);
}

TEST_F(SerialLinkTest, ReadFromASilentPeerGivesMinusOneAfterTheTimeOut) {
  PtyPeer peer;
  ScopedEnv com2("ZELKARO_COM2", peer.SlavePath());
  ASSERT_TRUE(PortOpen(Com2Mode));
  const auto start = Clock::now();
  EXPECT_EQ(PortReadByte(), -1);
  EXPECT_GE(MsSince(start), 10.0);
}

TEST_F(SerialLinkTest, AHungUpPeerGivesMinusOne) {
  PtyPeer peer;
  ScopedEnv com2("ZELKARO_COM2", peer.SlavePath());
  ASSERT_TRUE(PortOpen(Com2Mode));
  peer.HangUp();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(PortReadByte(), -1);
  PortWriteByte(0x01);  // no crash, no signal
}

TEST_F(SerialLinkTest, DiscardDropsBytesThatWereWaiting) {
  PtyPeer peer;
  ScopedEnv com2("ZELKARO_COM2", peer.SlavePath());
  ASSERT_TRUE(PortOpen(Com2Mode));
  peer.Send(0x42);
  // The byte must have reached the port's input before the discard; a read-back proves it did.
  EXPECT_EQ(PortReadByte(), 0x42);
  peer.Send(0x43);
  ClockWaitMs(20);
  PortDiscardInput();
  EXPECT_EQ(PortReadByte(), -1);
}

TEST_F(SerialLinkTest, WaitsLastAtLeastTheirLength) {
  for (const double ms : {0.0, 5.0, 200.0}) {
    SCOPED_TRACE(ms);
    const auto start = Clock::now();
    ClockWaitMs(ms);
    EXPECT_GE(MsSince(start), ms);
  }
  const double before = ClockElapsedMs();
  ClockStart();
  EXPECT_LT(ClockElapsedMs(), before + 1.0) << "ClockStart moves the origin";
}

TEST_F(SerialLinkTest, TheProgrammerSimulatorProgramsAndEchoesAByte) {
  ProgrammerSim sim(SimOptions{.Baud = 0});
  ScopedEnv com2("ZELKARO_COM2", sim.SlavePath());
  ASSERT_TRUE(PortOpen(Com2Mode));
  PortWriteByte(0xFF);
  PortWriteByte(0x01);
  PortWriteByte(0x5A);
  EXPECT_EQ(PortReadByte(), 0x5A);
  PortWriteByte(0x00);
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, std::chrono::seconds(5)));
  EXPECT_EQ(sim.Chip().at(0), 0x5A);
}

}  // namespace
