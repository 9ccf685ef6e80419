// The tests' X server takes only clients that hold its cookie: no other program on a shared
// machine can type into the window under test or read its pixels.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "window_driver.h"

namespace {

using namespace e2e;

bool DisplayAnswers(const std::string& xauthority) {
  ChildProcess tool({.argv = {"xdotool", "getdisplaygeometry"},
                     .env = {"XAUTHORITY=" + xauthority},
                     .out = Output::Discard,
                     .err = Output::Discard});
  const auto status = tool.WaitExit(Patience);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

TEST(E2ePrivateDisplay, OnlyAClientWithTheCookieConnects) {
  std::string whyNot;
  if (!StartSharedXServer(whyNot)) GTEST_SKIP() << "no X server: " << whyNot;
  const char* cookie = std::getenv("XAUTHORITY");
  ASSERT_NE(cookie, nullptr);
  EXPECT_TRUE(DisplayAnswers(cookie));
  EXPECT_FALSE(DisplayAnswers("/dev/null"));
}

}  // namespace
