// Fixtures for the window suites: ports that are there or not, and a window whose error box
// records instead of showing.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QString>
#include <gtest/gtest.h>

#include "form1.h"
#include "test_support.h"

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

struct RecordingWindow {
  RecordingWindow() {
    form.ShowError = [this](const std::string& message) { errors.push_back(message); };
  }
  TForm1 form;
  std::vector<std::string> errors;
};

// A control looked up the way a user's script would: by its object name.
template <typename Widget>
Widget* Child(QObject& parent, const char* name) {
  auto* child = parent.findChild<Widget*>(QString::fromLatin1(name));
  if (child == nullptr) throw std::runtime_error(std::string("no control named ") + name);
  return child;
}
