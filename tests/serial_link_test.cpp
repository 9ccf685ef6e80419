#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "serial/serial_link.h"
#include "sim_port.h"
#include "test_support.h"
#include "wire.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/time.h>
#include <csignal>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/win_serial.h"
#endif

using namespace SerialLink;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Polls, since the answer crosses a line (and on wine a pseudo-terminal and the server) first.
bool InputCountReaches(int count) {
  const auto deadline = Clock::now() + 2s;
  while (PortInputCount() < count)
    if (Clock::now() > deadline) return false;
  return true;
}

#ifdef _WIN32
// Where wine departs from Windows (checked with wine 8.0), a test says so and checks what wine can.
bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// Every test starts and ends with no port open, as the program does between commands.
class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ClockStart(); }
  void TearDown() override { PortClose(); }
};

// The simulator echoes the cell it programmed; after an erase that is the byte sent, so every
// byte value can travel both ways.
TEST_F(SerialLinkTest, BytesPassUnchangedBothWays) {
  SimPort sim(SimOptions{.Baud = 0});
  ASSERT_TRUE(PortOpen(sim.Mode().c_str())) << PortOpenFailure();
  EXPECT_EQ(PortOpenFailure(), "");
  // Bytes a cooked line would translate, strip or act on.
  const std::vector<std::uint8_t> bytes{0x00, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x1A, 0x7F, 0xFF};
  std::vector<std::uint8_t> wire{0xFF};
  PortWriteByte(0xFF);
  for (auto b : bytes) {
    PortWriteByte(0x01);
    PortWriteByte(b);
    EXPECT_EQ(PortReadByte(), b);  // 0xFF comes back as 255, not as -1
    wire.insert(wire.end(), {0x01, b});
  }
  PortWriteByte(0x00);
  wire.push_back(0x00);
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(TraceBytes(sim.Trace()), wire);
  const auto chip = sim.Chip();
  EXPECT_EQ(std::vector<std::uint8_t>(chip.begin(), chip.begin() + static_cast<std::ptrdiff_t>(bytes.size())), bytes);
}

TEST_F(SerialLinkTest, OpeningAgainWithoutClosingReleasesTheFirstHandle) {
  SimPort sim(SimOptions{.Baud = 0});
  ASSERT_TRUE(PortOpen(sim.Mode().c_str()));
  EXPECT_TRUE(PortOpen(sim.Mode().c_str())) << PortOpenFailure();  // the exclusive first handle would refuse this
}

TEST_F(SerialLinkTest, ReadFromASilentLineGivesMinusOneAfterTheTimeOut) {
  SimPort sim(SimOptions{.Baud = 0});
  ASSERT_TRUE(PortOpen(sim.Mode().c_str()));
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(PortReadByte(), -1);
    const double ms = MsSince(start);
    EXPECT_GE(ms, 10.0);
    EXPECT_LT(ms, 1000.0) << "a read must give up; its exact length is measured in bench/";
  }
}

TEST_F(SerialLinkTest, AHungUpLineGivesMinusOneAndCountsAsLostUntilTheNextOpen) {
  SimPort sim(SimOptions{.Baud = 0, .HangupAfter = 0});  // hangs up on the first byte it gets
  ASSERT_TRUE(PortOpen(sim.Mode().c_str()));
  PortWriteByte(0x01);
  EXPECT_FALSE(PortLost()) << "the byte went";
  ASSERT_TRUE(sim.WaitForReceived(1, 5s));
  std::this_thread::sleep_for(50ms);
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(PortReadByte(), -1);
    EXPECT_LT(MsSince(start), 1000.0);
  }
#ifndef _WIN32
  // wine's ReadFile gives a hung-up line's end as no byte, without an error; the calls below
  // find it there.
  EXPECT_TRUE(PortLost()) << "a hung-up line must not pass for a silent one";
#endif
  PortWriteByte(0x01);  // no crash, no signal
  PortInputCount();
  EXPECT_TRUE(PortLost()) << "a hung-up line must not pass for a silent one";
  PortClose();
  EXPECT_FALSE(PortLost());
}

TEST_F(SerialLinkTest, NeitherASilentLineNorAPortThatDidNotOpenCountsAsLost) {
  {
    SimPort sim(SimOptions{.Baud = 0, .Silent = true});
    ASSERT_TRUE(PortOpen(sim.Mode().c_str()));
    PortWriteByte(0x01);
    PortWriteByte(0x42);
    EXPECT_EQ(PortReadByte(), -1);
    EXPECT_EQ(PortReadByteWithin(20), -1);
    EXPECT_EQ(PortInputCount(), 0);
    EXPECT_FALSE(PortLost());
    PortClose();
  }
  EXPECT_FALSE(PortOpen(AbsentPortMode().c_str()));
  PortWriteByte(0x01);
  EXPECT_EQ(PortReadByte(), -1);
  EXPECT_EQ(PortInputCount(), 0);
  EXPECT_FALSE(PortLost()) << "calls on a port that did not open fail quietly";
}

TEST_F(SerialLinkTest, ALateByteIsReadWithinALongerWindowAndTheReadTimeOutStaysAsItWas) {
  SimPort sim(SimOptions{.Baud = 0, .LateEchoMs = {{0, 30.0}}});
  ASSERT_TRUE(PortOpen(sim.Mode().c_str()));
  PortWriteByte(0xFF);
  PortWriteByte(0x01);
  PortWriteByte(0x5A);
  EXPECT_EQ(PortReadByte(), -1) << "30 ms is beyond the read time-out";
  EXPECT_EQ(PortReadByteWithin(100), 0x5A);
  const auto start = Clock::now();
  EXPECT_EQ(PortReadByte(), -1);
  EXPECT_LT(MsSince(start), 60.0) << "the read time-out must be back at about 11 ms, not 100";
  EXPECT_FALSE(PortLost());
}

TEST_F(SerialLinkTest, InputCountShowsWaitingBytesAndDiscardDropsThem) {
  SimPort sim(SimOptions{.Baud = 0});
  ASSERT_TRUE(PortOpen(sim.Mode().c_str()));
  EXPECT_EQ(PortInputCount(), 0);
  PortWriteByte(0xFF);
  for (const std::uint8_t b : {0x42, 0x43}) {
    PortWriteByte(0x01);
    PortWriteByte(b);
  }
  ASSERT_TRUE(InputCountReaches(2)) << "count stayed at " << PortInputCount();
  EXPECT_EQ(PortInputCount(), 2);
  EXPECT_EQ(PortReadByte(), 0x42);
  EXPECT_EQ(PortInputCount(), 1);
  PortDiscardInput();
  EXPECT_EQ(PortInputCount(), 0);
  EXPECT_EQ(PortReadByte(), -1);
}

TEST_F(SerialLinkTest, WithoutAPortEveryCallIsHarmless) {
  const auto calls = [] {
    EXPECT_EQ(PortReadByte(), -1);
    PortWriteByte(0x55);
    EXPECT_EQ(PortInputCount(), 0);
    PortDiscardInput();
    PortSetTimeouts(10);
  };
  SCOPED_TRACE("never opened");
  calls();
  EXPECT_FALSE(PortOpen(AbsentPortMode().c_str()));
  EXPECT_EQ(PortOpenFailure(), "no such device");
  SCOPED_TRACE("after a failed open");
  calls();
  PortClose();
  EXPECT_EQ(PortHandle, nullptr);
  PortClose();
  calls();
}

TEST_F(SerialLinkTest, WaitsLastAtLeastTheirLength) {
  for (const double ms : {0.0, 5.0, 200.0}) {
    SCOPED_TRACE(ms);
    const auto start = Clock::now();
    ClockWaitMs(ms);
    EXPECT_GE(MsSince(start), ms);
  }
}

// Never early by the clock's own reading, whatever the length (fractions of a millisecond,
// whole ones) and whatever cuts a sleep short: on Linux a signal every half millisecond.
TEST_F(SerialLinkTest, WaitsNeverEndBeforeTheirLengthOnTheClock) {
#ifndef _WIN32
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &quiet, &old), 0);
  const itimerval every{{0, 500}, {0, 500}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
#endif
  int early = 0;
  for (int i = 0; i < 300; ++i) {
    const double ms = (i % 6) * 1.37 + (i % 7) * 0.0001;
    const double start = ClockElapsedMs();
    ClockWaitMs(ms);
    const double waited = ClockElapsedMs() - start;
    if (waited < ms) {
      ++early;
      ADD_FAILURE() << "waited " << waited << " ms of " << ms;
    }
    if (early > 3) break;
  }
#ifndef _WIN32
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
#endif
}

TEST_F(SerialLinkTest, ClockStartMovesTheOrigin) {
  ClockWaitMs(100);
  const std::int64_t oldOrigin = ClockOrigin;
  ASSERT_GE(ClockElapsedMs(), 100.0);
  ClockStart();
  EXPECT_NE(ClockOrigin, oldOrigin);
  EXPECT_LT(ClockElapsedMs(), 50.0) << "elapsed time must count from the new origin";
}

// COM10 and up name their ports as typed: on Windows through the device path, on Linux through
// ZELKARO_COMn.
TEST_F(SerialLinkTest, PortsFromCom10OnOpenByTheirBareNames) {
#ifdef _WIN32
  SimPort sim(SimOptions{});  // on COM10 (tests/peer/sim_ports.txt)
  ASSERT_EQ(sim.Device(), "\\\\.\\COM10");
  const std::size_t before = sim.Trace().size();
  ASSERT_TRUE(PortOpen("COM10:9600,N,8,1")) << PortOpenFailure();
  PortWriteByte(0xFF);
  EXPECT_TRUE(sim.WaitForReceived(before + 1, 5s));
#else
  PtyPeer peer;
  ScopedEnv com10("ZELKARO_COM10", peer.SlavePath());
  ASSERT_TRUE(PortOpen("COM10:9600,N,8,1")) << PortOpenFailure();
  PortWriteByte(0xFF);
  EXPECT_EQ(peer.Receive(1000), std::vector<std::uint8_t>{0xFF});
#endif
}

// The settings as the system reads them back.
TEST_F(SerialLinkTest, OpensAsBinary9600EightNOneWithoutFlowControl) {
  SimPort sim(SimOptions{.Baud = 0});
  ASSERT_TRUE(PortOpen(sim.Mode().c_str()));
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  ASSERT_TRUE(GetCommState(static_cast<HANDLE>(PortHandle), &dcb));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fOutxCtsFlow | dcb.fOutxDsrFlow | dcb.fOutX | dcb.fInX | dcb.fParity | dcb.fNull, 0u);
#ifdef _WIN32
  // A pseudo-terminal has no modem lines to read back; wine then reports them as enabled. Should
  // wine ever read them, this fails and the branch goes.
  if (RunningUnderWine()) {
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    return;
  }
#endif
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
}

#ifdef _WIN32

TEST_F(SerialLinkTest, DeviceNamesInEitherFormOpen) {
  SimPort sim(SimOptions{.Baud = 0});
  for (const std::string& mode : {sim.Mode(), "\\\\.\\" + sim.Mode()}) {
    SCOPED_TRACE(mode);
    EXPECT_TRUE(PortOpen(mode.c_str())) << PortOpenFailure();
    PortClose();
  }
}

TEST_F(SerialLinkTest, APortHeldByAnotherProgramDoesNotOpenAndIsFreeAfterClose) {
  SimPort sim(SimOptions{.Baud = 0});
  const HANDLE other =
      CreateFileA(sim.Device().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  const bool opened = PortOpen(sim.Mode().c_str());
  const std::string failure = PortOpenFailure();
  PortClose();
  CloseHandle(other);
  if (RunningUnderWine()) {
    // wine lets a second handle open a COM port: then the open says so as a success.
    EXPECT_EQ(failure, opened ? "" : "busy: held by another program");
  } else {
    EXPECT_FALSE(opened);
    EXPECT_EQ(failure, "busy: held by another program");
  }
  EXPECT_TRUE(PortOpen(sim.Mode().c_str())) << PortOpenFailure();
  EXPECT_EQ(PortOpenFailure(), "");
  // The port is whole again after both let go: a byte reaches the programmer.
  const std::size_t before = sim.Trace().size();
  PortWriteByte(0xFF);
  EXPECT_TRUE(sim.WaitForReceived(before + 1, 5s));
  EXPECT_FALSE(PortLost());
}

// Windows opens a file by any name; only the settings show it is no port.
TEST_F(SerialLinkTest, AFileIsNoPortAndIsNotWrittenTo) {
  TempDir dir;
  const auto file = dir.Write("not-a-port", std::string_view("x"));
  EXPECT_FALSE(PortOpen((file.string() + ":9600,N,8,1").c_str()));
  EXPECT_NE(PortOpenFailure(), "");
  PortWriteByte(0x55);
  PortClose();
  EXPECT_EQ(ReadFileBytes(file), std::vector<std::uint8_t>{'x'});
}

#else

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

TEST_F(SerialLinkTest, ClosingGivesThePortBackWithTheSettingsItHad) {
  PtyPeer peer;
  termios cooked{};
  ASSERT_EQ(tcgetattr(peer.MasterFd(), &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST;
  cfsetispeed(&cooked, B19200);
  cfsetospeed(&cooked, B19200);
  ASSERT_EQ(tcsetattr(peer.MasterFd(), TCSANOW, &cooked), 0);
  ASSERT_EQ(tcgetattr(peer.MasterFd(), &cooked), 0);

  ASSERT_TRUE(PortOpen((peer.SlavePath() + ":9600,N,8,1").c_str()));
  termios raw{};
  ASSERT_EQ(tcgetattr(peer.MasterFd(), &raw), 0);
  ASSERT_EQ(raw.c_lflag & ECHO, 0u) << "the port must be raw while open";
  PortClose();

  termios after{};
  ASSERT_EQ(tcgetattr(peer.MasterFd(), &after), 0);
  EXPECT_EQ(after.c_lflag, cooked.c_lflag);
  EXPECT_EQ(after.c_iflag, cooked.c_iflag);
  EXPECT_EQ(after.c_oflag, cooked.c_oflag);
  EXPECT_EQ(after.c_cflag, cooked.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), B19200);
}

// In a child that has its own session and a pseudo-terminal as controlling terminal, so the
// user's terminal (if any) is never touched. Exit code 0 when both names were refused.
TEST_F(SerialLinkTest, TheControllingTerminalIsRefused) {
  PtyPeer peer;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setsid() < 0) ::_exit(10);
    const int terminal = ::open(peer.SlavePath().c_str(), O_RDWR);  // no O_NOCTTY: becomes ours
    if (terminal < 0 || ::tcgetsid(terminal) != ::getsid(0)) ::_exit(11);
    for (const std::string& device : {std::string("/dev/tty"), peer.SlavePath()}) {
      ::setenv("ZELKARO_COM2", device.c_str(), 1);
      if (PortOpen(Com2Mode)) ::_exit(12);
      if (PortOpenFailure().find("terminal") == std::string::npos) ::_exit(13);
      PortClose();
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: no terminal of its own, 12: opened, 13: reason does not say why";
  // Without a controlling terminal the same pseudo-terminal is just a port.
  ScopedEnv com2("ZELKARO_COM2", peer.SlavePath());
  EXPECT_TRUE(PortOpen(Com2Mode)) << PortOpenFailure();
}

TEST_F(SerialLinkTest, PortsThatCannotBeOpenedGiveFalseAReasonAndCloseHarmlessly) {
  TempDir dir;
  const auto regular = dir.Write("not-a-port", std::string_view("x"));
  struct Case {
    std::string device;
    std::string reason;
  };
  const Case cases[] = {
      {(dir.Path() / "missing").string(), "no such device"},
      {regular.string(), "not a serial port"},
      {dir.Path().string(), "Is a directory"},
      // A tty, but opening it makes a new pseudo-terminal that no programmer is on.
      {"/dev/ptmx", "not a serial port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    ScopedEnv com2("ZELKARO_COM2", c.device);
    EXPECT_FALSE(PortOpen(Com2Mode));
    EXPECT_EQ(PortOpenFailure(), c.reason);
    EXPECT_EQ(PortReadByte(), -1);
    PortWriteByte(0x55);  // lost without harm
    PortClose();
    EXPECT_EQ(PortHandle, nullptr);
  }
}

TEST_F(SerialLinkTest, ADeviceWithoutAccessSaysWhoMayOpenIt) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens any device";
  PtyPeer peer;
  ASSERT_EQ(::chmod(peer.SlavePath().c_str(), 0), 0);
  EXPECT_FALSE(PortOpen((peer.SlavePath() + ":9600,N,8,1").c_str()));
  EXPECT_EQ(PortOpenFailure(), "permission denied: nobody may open " + peer.SlavePath() + " (mode 0000)");
}

TEST_F(SerialLinkTest, PortNamesMapToDevices) {
  ScopedEnv com1("ZELKARO_COM1", std::string());
  ScopedEnv com2("ZELKARO_COM2", std::nullopt);
  EXPECT_EQ(DevicePathForPort("COM1"), "/dev/ttyS0") << "an empty variable means the default device";
  EXPECT_EQ(DevicePathForPort("COM2"), "/dev/ttyS1");
  EXPECT_EQ(DevicePathForPort("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(DevicePathForPort("LPT1"), "");
  EXPECT_EQ(DevicePathForPort("\\\\.\\COM10"), "");
  ScopedEnv com10("ZELKARO_COM10", std::nullopt);
  EXPECT_EQ(DevicePathForPort("COM10"), "/dev/ttyS9");
  EXPECT_EQ(DevicePathForPort("COM255"), "/dev/ttyS254");
  for (const char* notAPort : {"COM0", "COM01", "COM256", "COM", "COM1x"}) EXPECT_EQ(DevicePathForPort(notAPort), "") << notAPort;
}

TEST_F(SerialLinkTest, ModeTextsWhoseSettingsDoNotReadDoNotOpen) {
  PtyPeer peer;
  for (const std::string settings : {"9600,N,8", "9601,N,8,1", "9600,X,8,1"}) {
    EXPECT_FALSE(PortOpen((peer.SlavePath() + ":" + settings).c_str())) << settings;
    EXPECT_EQ(PortOpenFailure(), "the line settings \"" + settings + "\" could not be read");
    PortWriteByte(0x55);
    EXPECT_TRUE(peer.Receive(50).empty()) << "a port whose settings did not take gets nothing";
    PortClose();
  }
}

// Another program holds the port with the lock we take, or opens it while we hold it. For
// root, TIOCEXCL does not apply and the second open succeeds, but its lock fails; for anybody
// else the open itself fails with EBUSY. Either refusal keeps the port ours.
TEST_F(SerialLinkTest, APortHeldByAnotherProgramDoesNotOpenAndIsFreeAfterClose) {
  PtyPeer peer;
  ScopedEnv com2("ZELKARO_COM2", peer.SlavePath());
  {
    const int other = ::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(PortOpen(Com2Mode));
    EXPECT_EQ(PortOpenFailure(), "busy: held by another program");
    PortClose();
    ::close(other);
  }
  ASSERT_TRUE(PortOpen(Com2Mode)) << PortOpenFailure();
  {
    const int other = ::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other < 0) {
      EXPECT_EQ(errno, EBUSY) << "an open port must refuse a second open";
    } else {
      EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "an open port must be exclusive";
      ::close(other);
    }
  }
  PortClose();
  const int other = ::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0) << "a closed port must open again: " << std::strerror(errno);
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "a closed port must be free";
  ::close(other);
}

#endif

}  // namespace
