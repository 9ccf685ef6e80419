// The window's part of Zelkaro that is the same in every toolkit: it owns the command runner,
// the Log the running command writes, the session and the observer that answers the command's
// questions through the window's thread. A window only wires its events to the entry points
// here and draws what its WindowHost is told. Every entry point runs on the window's thread; an
// exception in one goes to the error box and the terminal, never into the toolkit's loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "programming/command.h"
#include "programming/command_runner.h"
#include "programming/dropped_files.h"
#include "programming/live_log.h"
#include "programming/stop_signals.h"
#include "port_buttons.h"
#include "port_test.h"
#include "window_host.h"
#include "window_session.h"

class WindowController {
 public:
  explicit WindowController(WindowHost& host);
  // Shutdown, if the window did not call it.
  ~WindowController();
  WindowController(const WindowController&) = delete;
  WindowController& operator=(const WindowController&) = delete;

  // The window exists: the start-up probe of the ports (FormCreate), on a worker. The controls
  // are disabled until it has ended.
  void Created();
  // A port's button became checked (not a click on the one already checked): the port is tested
  // on a worker, the controls disabled meanwhile; nothing while a command or a test runs.
  void PortClicked(int port);
  // The port button's menu, from the ports listed now.
  std::vector<PortMenuEntry> PortMenu(int port);
  // The user pointed the button at a port from its menu (empty: back to its own COMn): the
  // choice is remembered, the button is checked and the port tested, as a click would.
  void PortChosen(int port, const std::string& identity);
  // A command's button: starts the command, or stops it while it runs.
  void CommandClicked(CommandKind kind);
  // What a drop asks for; nothing while a command runs.
  void Dropped(const std::variant<DroppedCommand, std::string>& drop);
  // The files named on the command line, taken as a drop once the start-up probe has ended.
  void OpenWhenReady(const std::vector<std::filesystem::path>& files);
  // Esc: true when it stopped (or was already stopping) the running command.
  bool EscPressed();
  // The user asks to close the window: true when it may close now. While a command runs, the
  // user is asked; a yes stops it and the window closes at its end.
  bool CloseRequested();
  // The system asks whether the session may end (logoff, shutdown): true unless bytes are being
  // sent to the chip, which waits for its end. Nothing is stopped: the session may yet go on.
  bool SessionMayEnd() const;
  // The session ends now: a running command is stopped and waited for (its end byte goes out)
  // and the window shuts down.
  void SessionEnding();
  // A stop signal came (its handler has already stopped the runner): the program quits once the
  // command has ended, at once when none runs.
  void StopSignalArrived();
  // About 30 times a second while a command runs: the Log's changes, the title, the bar.
  void RepaintTick();
  void AboutClicked();

  // From now on SIGINT, SIGTERM, SIGHUP (Ctrl-C, Ctrl-Break, the console closing) stop the
  // command; until Shutdown. For the program's one window.
  void StopCommandsOnSignals();

  // Before the window's controls go: the command is stopped and waited for, a question it
  // waits for is answered by nothing, and a result the window has not shown yet still gets
  // its terminal line and its folder remembered.
  void Shutdown();

  bool CommandRunning() const { return session_.Running().has_value(); }
  // A port test runs, the start-up probe included.
  bool PortTesting() const { return portTest_ != nullptr; }
  // What a port test's worker calls; tests put a slow port here.
  PortOpener OpenPort = OpenAndClosePort;
  std::optional<CommandKind> RunningCommand() const { return session_.Running(); }
  // 1 or 2: the port the commands open.
  int SelectedPort() const { return selectedPort_; }
  // Why each port did not open at its last test; empty when it did.
  const std::string& PortFailure(int port) const { return portFailure_[port == 1 ? 0 : 1]; }

 private:
  class Observer;
  struct PortTest;

  template <typename Handler>
  void Guarded(Handler handler);
  void StartCommand(CommandKind kind, std::optional<std::filesystem::path> file = std::nullopt);
  void StopCommand();
  void TestPort(int port, bool startUp = false);
  void PortTestEnded(int port, bool startUp, const std::string& name, const PortOpenResult& result);
  void EndPortTests();
  PortTarget Target(int port);
  void DescribePorts();
  void ShowFinished();
  void CommandFinished(const CommandResult& result);
  void Finish(const CommandResult& result, bool windowShowsIt);

  WindowHost& host_;
  WindowSession session_;
  int selectedPort_ = 2;
  int checkedPort_ = 2;  // the port button shown checked; after every test the selected one
  std::string portFailure_[2];
  std::string portChoice_[2];  // the identity each button was pointed at; empty for its COMn
  // The port test running now, shared with its worker; it is never waited for.
  std::shared_ptr<PortTest> portTest_;
  std::optional<std::vector<std::filesystem::path>> filesToOpen_;  // until the start-up probe ends
  std::unique_ptr<LiveLog> liveLog_;  // what the running command writes; the memo follows it
  std::mutex finishedMutex_;
  std::optional<CommandResult> finished_;  // from the worker, until the window has shown it
  std::unique_ptr<Observer> observer_;
  CommandRunner runner_;
  // After the runner: it ends first, so no handler reaches a runner that is gone.
  std::optional<StopSignalRegistration> stopSignals_;
  bool shutDown_ = false;
};
