// A 16550's receive trigger at 1 byte while the port is ours, through a tty class folder of the
// test's own (no 16550 sits behind a pseudo-terminal).
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/rx_trigger.h"
#include "serial/serial_link.h"
#include "test_support.h"

using namespace SerialLink;

namespace {

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// What the calls in between wrote on stderr.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) { ::dup2(::fileno(file_), STDERR_FILENO); }
  ~StderrCapture() { Text(); }
  std::string Text() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      std::rewind(file_);
      for (int c; (c = std::fgetc(file_)) != EOF;) text_ += static_cast<char>(c);
      std::fclose(file_);
    }
    return text_;
  }

 private:
  std::FILE* file_;
  int saved_;
  std::string text_;
};

class RxTriggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTtyClassFolder(ttyClass.Path());
    std::filesystem::create_directories(Uart());
  }
  void TearDown() override {
    PortClose();
    SetTtyClassFolder("/sys/class/tty");
  }
  std::filesystem::path Uart() const {
    return ttyClass.Path() / std::filesystem::canonical(peer.SlavePath()).filename();
  }
  std::filesystem::path Trigger() const { return Uart() / "rx_trig_bytes"; }

  TempDir ttyClass;
  PtyPeer peer;
  ScopedEnv com2{"ZELKARO_COM2", peer.SlavePath()};
};

TEST_F(RxTriggerTest, OneByteWhileTheCommandHoldsThePortAndTheOldValueAfter) {
  for (const char* old : {"8", "14"}) {
    SCOPED_TRACE(old);
    std::ofstream(Trigger()) << old << "\n";
    StderrCapture said;
    ASSERT_TRUE(PortOpen(Com2Mode)) << PortOpenFailure();
    EXPECT_EQ(Contents(Trigger()), "1");
    PortClose();
    EXPECT_EQ(Contents(Trigger()), old);
    EXPECT_EQ(said.Text(), "");
  }
  // A port whose settings do not take is given back at once, its trigger with it.
  std::ofstream(Trigger()) << "8\n";
  EXPECT_FALSE(PortOpen("COM2:9601,N,8,1"));
  EXPECT_EQ(Contents(Trigger()), "8");
}

TEST_F(RxTriggerTest, APortThatIsNoUartIsLeftAlone) {
  StderrCapture said;
  ASSERT_TRUE(PortOpen(Com2Mode)) << PortOpenFailure();
  PortClose();
  EXPECT_FALSE(std::filesystem::exists(Trigger())) << "nothing is made where the driver has no trigger";
  EXPECT_EQ(said.Text(), "");
}

// An attribute the user may not write (here one nobody may): the port still opens, and the
// user is told once what it costs and how to fix it.
TEST_F(RxTriggerTest, ATriggerThatCannotBeSetIsSaidOnceWithTheFix) {
  std::filesystem::create_symlink("/proc/version", Trigger());
  StderrCapture said;
  EXPECT_TRUE(PortOpen(Com2Mode)) << PortOpenFailure();
  PortClose();
  EXPECT_TRUE(PortOpen(Com2Mode)) << PortOpenFailure();
  PortClose();
  const std::string text = said.Text();
  EXPECT_TRUE(text.starts_with("rx_trigger_test: note: the receive trigger of " +
                               std::filesystem::canonical(peer.SlavePath()).string() + " stays at "))
      << text;
  EXPECT_NE(text.find("every answer comes about 4 character times late; Zelkaro's Debian package lets the dialout "
                      "group set it, or run: echo 1 | sudo tee " +
                      Trigger().string() + "\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "said once: " << text;
}

}  // namespace
