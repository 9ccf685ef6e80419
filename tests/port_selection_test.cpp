// The port handlers both windows share: which port the commands use afterwards, and the status line.
#include "programming/port_selection.h"

#include <gtest/gtest.h>

#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "test_support.h"

namespace {

TEST(PortSelection, APortThatOpensIsSelectedAndOneThatDoesNotFallsBackUntested) {
  TempDir dir;
  PtyPeer present;
  const std::string missing = (dir.Path() / "missing").string();
  const struct {
    int port;
    bool opens;
    int selected;
    const char* status;
  } cases[] = {
      {1, true, 1, "COM1 geöffnet"},
      {1, false, 2, "COM1 nicht bereit"},
      {2, true, 2, "COM2 geöffnet"},
      {2, false, 1, "COM2 nicht bereit"},
  };
  for (const auto& c : cases) {
    // The other port is never there: the fallback does not test it.
    ScopedEnv com1("ZELKARO_COM1", c.port == 1 && c.opens ? present.SlavePath() : missing);
    ScopedEnv com2("ZELKARO_COM2", c.port == 2 && c.opens ? present.SlavePath() : missing);
    VectorLog log;
    log.Lines = PortSelection::InitialLogLines();
    EXPECT_EQ(PortSelection::TestAndSelectPort(c.port, log), c.selected) << c.status;
    EXPECT_EQ(log.Lines[PortSelection::StatusLine], c.status);
    EXPECT_EQ(log.Count(), 148);
    EXPECT_EQ(SerialLink::PortHandle, nullptr) << "the test closes the port";
  }
}

TEST(PortSelection, ALogWithoutAStatusLineDropsTheText) {
  TempDir dir;
  ScopedEnv com1("ZELKARO_COM1", (dir.Path() / "missing").string());
  VectorLog log;
  log.Lines = {"only line"};
  EXPECT_EQ(PortSelection::TestAndSelectPort(1, log), 2);
  EXPECT_EQ(log.Lines, std::vector<std::string>{"only line"});
}

TEST(PortSelection, TheStartUpProbeOpensCom2AndClosesItAgain) {
  TempDir dir;
  PtyPeer present;
  for (const bool there : {true, false}) {
    ScopedEnv com2("ZELKARO_COM2", there ? present.SlavePath() : (dir.Path() / "missing").string());
    EXPECT_EQ(PortSelection::Com2OpensAtStart(), there);
    EXPECT_EQ(SerialLink::PortHandle, nullptr);
  }
}

}  // namespace
