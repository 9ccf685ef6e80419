// Fixtures for the window suites: ports that are there or not, and a window whose boxes and
// questions record instead of showing.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include "form1.h"
#include "test_support.h"
#include "wire.h"

// COM1 and COM2 point at pseudo-terminals (present) or at a path that does not exist (absent).
// Set before the window is built; Point() re-points a port later, the platform reads the
// variable at every open.
class TestPorts {
 public:
  TestPorts(bool com1Present, bool com2Present) {
    Point(1, com1Present);
    Point(2, com2Present);
  }

  void Point(int port, bool present) {
    auto& env = port == 1 ? com1Env_ : com2Env_;
    const PtyPeer& peer = Peer(port);
    env.reset();
    env.emplace(port == 1 ? "ZELKARO_COM1" : "ZELKARO_COM2",
                present ? peer.SlavePath() : (dir_.Path() / "missing").string());
  }

  const PtyPeer& Peer(int port) const { return port == 1 ? com1_ : com2_; }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  PtyPeer com1_;
  PtyPeer com2_;
  std::optional<ScopedEnv> com1Env_;
  std::optional<ScopedEnv> com2Env_;
};

// Until the window's port test (the start-up probe included) has ended and shown its result;
// the test's open runs on a worker, its result comes through the event loop.
inline bool WaitForPortTest(TForm1& form, int timeoutMs = 30000) {
  const bool ended = QTest::qWaitFor([&] { return !form.PortTesting(); }, timeoutMs);
  EXPECT_TRUE(ended) << "the port test did not end";
  return ended;
}

struct RecordingWindow {
  // listPorts: the ports the port buttons' menus offer, instead of the system's.
  explicit RecordingWindow(TForm1::PortLister listPorts = {}) : form(nullptr, std::move(listPorts)) {
    form.ShowError = [this](const std::string& message) { errors.push_back(message); };
    form.ShowMessage = [this](const std::string& message) { messages.push_back(message); };
    form.AskQuestion = [this](const std::string& question) {
      questions.push_back(question);
      return answer;
    };
    WaitForPortTest(form);
  }
  TForm1 form;
  std::vector<std::string> errors;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  bool answer = false;  // to every question
};

// Until the window's command has ended and shown its outcome; the event loop runs meanwhile,
// as the worker's questions and the Log's batches go through it.
inline bool WaitForCommandEnd(TForm1& form, int timeoutMs = 60000) {
  return QTest::qWaitFor([&] { return !form.CommandRunning(); }, timeoutMs);
}

// A control looked up the way a user's script would: by its object name.
template <typename Widget>
Widget* Child(QObject& parent, const char* name) {
  auto* child = parent.findChild<Widget*>(QString::fromLatin1(name));
  if (child == nullptr) throw std::runtime_error(std::string("no control named ") + name);
  return child;
}

inline std::vector<std::string> LinesOf(const Log& log) {
  std::vector<std::string> lines;
  for (int n = 0; n < log.Count(); ++n) lines.push_back(log.Line(n));
  return lines;
}

// A click as the user gives it, and for a command button the command's whole run.
inline void ClickAndWait(TForm1& form, const char* name) {
  QTest::mouseClick(Child<QAbstractButton>(form, name), Qt::LeftButton);
  WaitForPortTest(form);
  EXPECT_TRUE(WaitForCommandEnd(form)) << name << ": the command did not end";
}
