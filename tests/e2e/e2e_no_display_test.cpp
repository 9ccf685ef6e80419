// The built program where there is no display: a plain message that says what to do instead,
// and exit 1, rather than Qt's abort.
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"
#include "window_driver.h"
#include "zelkaro/version.h"

namespace {

using namespace e2e;

struct NoDisplayCase {
  const char* name;
  const char* display;
  const char* reason;
};
void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class E2eNoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(E2eNoDisplay, SaysSoNamesTheWaysOutAndExitsOne) {
  const NoDisplayCase& c = GetParam();
  TempDir dir;
  Launch launch;
  launch.argv = {ZELKARO_PROGRAM};
  // An empty value counts as unset, for the program as for Qt.
  launch.env = {std::string("DISPLAY=") + c.display, "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                "ZELKARO_COM2=" + (dir.Path() / "none").string(), "XDG_CONFIG_HOME=" + dir.Path().string()};
  launch.err = test_process::Output::Pipe;
  ChildProcess program(launch);

  const std::string message = program.Stderr().Rest(Patience);
  const auto status = program.WaitExit(Patience);

  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by a signal: " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  EXPECT_NE(message.find("xvfb-run -a zelkaro"), std::string::npos) << message;
  EXPECT_NE(message.find("zelkaro-cli"), std::string::npos) << message;
  EXPECT_EQ(message.find("Reinstalling"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2eNoDisplay,
    ::testing::Values(NoDisplayCase{"DisplayNotSet", "", "DISPLAY is not set"},
                      // A display number no X server serves.
                      NoDisplayCase{"DisplayUnreachable", ":7391", "the display :7391 cannot be reached"}),
    [](const auto& info) { return std::string(info.param.name); });

// The version and the help answer on a terminal without a display, on stdout, with exit 0.
TEST(E2eNoDisplay, VersionAndHelpNeedNoDisplay) {
  for (const auto& [option, expected] : {std::pair<std::string, std::string>{"--version", std::string("zelkaro ") + ZelkaroVersion + "\n"},
                                         {"--help", "Usage: zelkaro [--version | --help] [--] [FILE]\n"}}) {
    Launch launch;
    launch.argv = {ZELKARO_PROGRAM, option};
    launch.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
    launch.out = test_process::Output::Pipe;
    ChildProcess program(launch);
    const std::string printed = program.Stdout().Rest(Patience);
    const auto status = program.WaitExit(Patience);
    ASSERT_TRUE(status.has_value()) << option;
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << option << ": status " << *status;
    EXPECT_EQ(printed.substr(0, expected.size()), expected) << option;
  }
}

// A bad option is a usage error before any display is needed; "--" ends the options, so what
// follows it is a file and the program goes on to find there is no display.
struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  const char* stderrHolds;
};
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class E2eUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(E2eUsage, AnsweredWithoutADisplay) {
  const UsageCase& c = GetParam();
  Launch launch;
  launch.argv = {ZELKARO_PROGRAM};
  launch.argv.insert(launch.argv.end(), c.arguments.begin(), c.arguments.end());
  launch.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  launch.out = test_process::Output::Pipe;
  launch.err = test_process::Output::Pipe;
  ChildProcess program(launch);
  const std::string message = program.Stderr().Rest(Patience);
  const std::string printed = program.Stdout().Rest(Patience);
  const auto status = program.WaitExit(Patience);

  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exitCode) << "status " << *status;
  EXPECT_NE(message.find(c.stderrHolds), std::string::npos) << message;
  EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2eUsage,
    ::testing::Values(UsageCase{"UnknownOption", {"--flash", "blink.hex"}, 2, "zelkaro: error: unknown option --flash"},
                      UsageCase{"ShortOption", {"blink.hex", "-x"}, 2, "zelkaro: error: unknown option -x"},
                      UsageCase{"QtOption", {"-style", "fusion"}, 2, "zelkaro: error: unknown option -style"},
                      UsageCase{"DashesEndOptions", {"--", "-x.hex"}, 1, "there is no display"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
