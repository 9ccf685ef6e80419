// The UUCP lock the Linux port takes before it opens a device, as other serial programs do.
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/uucp_lock.h"
#include "platform/win_serial.h"
#include "serial/serial_link.h"
#include "test_support.h"

using namespace SerialLink;

namespace {

std::string LockText(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A process that lives until the test ends it.
class LiveProcess {
 public:
  LiveProcess() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~LiveProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

// A PID no process has: a child that has ended and been reaped.
pid_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Counts the opens of a file from the moment it is made.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenWatch() { ::close(fd_); }
  int Opens() const {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
        ++count;
    return count;
  }

 private:
  int fd_;
};

class UucpLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUucpLockFolder(folder.Path());
    SetUucpLocksPseudoTerminals(true);
  }
  void TearDown() override {
    PortClose();
    SetUucpLocksPseudoTerminals(false);
    SetUucpLockFolder("/run/lock");
  }
  std::filesystem::path LockFile() const { return folder.Path() / ("LCK.." + UucpLockName(peer.SlavePath())); }

  TempDir folder;
  PtyPeer peer;
  ScopedEnv com2{"ZELKARO_COM2", peer.SlavePath()};
};

// A pseudo-terminal's number comes round again: it takes no lock, a real tty does.
TEST(UucpLock, APseudoTerminalTakesNoLock) {
  PtyPeer peer;
  EXPECT_FALSE(TakesUucpLock(peer.SlavePath()));
  TempDir folder;
  SetUucpLockFolder(folder.Path());
  ScopedEnv com2{"ZELKARO_COM2", peer.SlavePath()};
  ASSERT_TRUE(PortOpen(Com2Mode)) << PortOpenFailure();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 0) << "a lock was taken";
  PortClose();
  SetUucpLockFolder("/run/lock");
  EXPECT_TRUE(TakesUucpLock("/dev/null")) << "not a pseudo-terminal";
}

TEST(UucpLockName, TheDevicesOwnNameUnderDev) {
  TempDir dir;
  const auto link = dir.Path() / "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  std::filesystem::create_symlink("/dev/null", link);
  EXPECT_EQ(UucpLockName("/dev/ttyS1"), "ttyS1");
  EXPECT_EQ(UucpLockName(link.string()), "null") << "a link names the device it points at";
  EXPECT_EQ(UucpLockName("/dev/pts/3"), "pts_3");
}

TEST_F(UucpLockTest, HeldWithOurPidWhileOpenAndGoneOnEveryWayOut) {
  ASSERT_TRUE(PortOpen(Com2Mode)) << PortOpenFailure();
  EXPECT_EQ(Contents(LockFile()), LockText(::getpid()));
  PortClose();
  EXPECT_FALSE(std::filesystem::exists(LockFile()));

  // Settings that do not take: the port is given back at once, and its lock with it.
  EXPECT_FALSE(PortOpen("COM2:9601,N,8,1"));
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
  // Opening again without closing first gives the first handle back, and its lock.
  ASSERT_TRUE(PortOpen(Com2Mode));
  ASSERT_TRUE(PortOpen(Com2Mode)) << PortOpenFailure();
  EXPECT_EQ(Contents(LockFile()), LockText(::getpid()));
  PortClose();
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 0) << "no file is left behind";
}

// Another program's lock refuses the port before the device is opened (an open raises DTR
// and RTS); a lock whose process is gone is taken over.
TEST_F(UucpLockTest, ALockOfALiveProcessRefusesWithoutAnOpenAndAStaleOneIsTakenOver) {
  LiveProcess live;
  struct Row {
    const char* name;
    std::string text;
    bool opens;
    std::string says;
  };
  const Row rows[] = {
      {"live process", LockText(live.Pid()), false,
       "busy: locked by process " + std::to_string(live.Pid()) + " (" + LockFile().string() + ")"},
      // Not ours to signal (EPERM for a normal user) is not gone.
      {"init", LockText(1), false, "busy: locked by process 1 (" + LockFile().string() + ")"},
      {"unreadable", "garbage\n", false, "busy: locked (" + LockFile().string() + ")"},
      {"process gone", LockText(GonePid()), true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(LockFile()) << row.text;
    const OpenWatch watch(peer.SlavePath());
    EXPECT_EQ(PortOpen(Com2Mode), row.opens);
    EXPECT_EQ(PortOpenFailure(), row.says);
    if (row.opens) {
      EXPECT_EQ(Contents(LockFile()), LockText(::getpid()));
    } else {
      EXPECT_EQ(watch.Opens(), 0) << "a locked port must not be opened";
      EXPECT_EQ(Contents(LockFile()), row.text) << "another program's lock stays";
    }
    PortClose();
    std::filesystem::remove(LockFile());
  }
}

// A folder that takes no lock: the port opens with its exclusive open alone, said once.
TEST_F(UucpLockTest, WithoutALockFolderThePortOpensAndSaysSoOnce) {
  SetUucpLockFolder(folder.Path() / "not-there");
  std::FILE* said = std::tmpfile();
  const int stderrCopy = ::dup(STDERR_FILENO);
  ::dup2(::fileno(said), STDERR_FILENO);
  const bool first = PortOpen(Com2Mode);
  PortClose();
  const bool second = PortOpen(Com2Mode);
  PortClose();
  std::fflush(stderr);
  ::dup2(stderrCopy, STDERR_FILENO);
  ::close(stderrCopy);
  std::rewind(said);
  std::string text;
  for (int c; (c = std::fgetc(said)) != EOF;) text += static_cast<char>(c);
  std::fclose(said);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(text, "uucp_lock_test: note: " + peer.SlavePath() + " opened without its lock " +
                      (folder.Path() / "not-there" / ("LCK.." + UucpLockName(peer.SlavePath()))).string() +
                      " (No such file or directory): other serial programs may open it while it is in use\n");
}

}  // namespace
