// The port test both windows' port buttons run: what it writes into the status line, and that it
// closes the port again. Which port the commands use afterwards is the window controller's.
#include "programming/port_selection.h"

#include <gtest/gtest.h>

#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "test_support.h"

namespace {

TEST(PortSelection, APortTestWritesTheStatusLineAndClosesThePort) {
  TempDir dir;
  PtyPeer present;
  const std::string missing = (dir.Path() / "missing").string();
  const struct {
    int port;
    const char* name;
    bool opens;
    const char* status;
  } cases[] = {
      {1, "COM1", true, "COM1 geöffnet"},
      {1, "COM1", false, "COM1 nicht bereit"},
      {2, "COM2", true, "COM2 geöffnet"},
      {2, "COM2", false, "COM2 nicht bereit"},
      // A button pointed at another port reads that port's name, and so does its status.
      {2, "ttyUSB0", true, "ttyUSB0 geöffnet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ScopedEnv com1("ZELKARO_COM1", c.port == 1 && c.opens ? present.SlavePath() : missing);
    ScopedEnv com2("ZELKARO_COM2", c.port == 2 && c.opens ? present.SlavePath() : missing);
    VectorLog log;
    log.Lines = PortSelection::InitialLogLines();
    EXPECT_EQ(PortSelection::TestPort(c.name, PortSelection::PortMode(c.port), log), c.opens);
    EXPECT_EQ(log.Lines[PortSelection::StatusLine], c.status);
    EXPECT_EQ(log.Lines[0], "Download ...");
    EXPECT_EQ(log.Count(), 148);
    EXPECT_EQ(SerialLink::PortHandle, nullptr) << "the test closes the port";
  }
}

TEST(PortSelection, ALogWithoutAStatusLineDropsTheText) {
  TempDir dir;
  ScopedEnv com1("ZELKARO_COM1", (dir.Path() / "missing").string());
  VectorLog log;
  log.Lines = {"only line"};
  EXPECT_FALSE(PortSelection::TestPort("COM1", PortSelection::PortMode(1), log));
  EXPECT_EQ(log.Lines, std::vector<std::string>{"only line"});
}

}  // namespace
