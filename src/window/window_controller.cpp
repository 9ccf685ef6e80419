#include "window_controller.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "programming/command_texts.h"
#include "programming/control_hints.h"
#include "programming/port_selection.h"
#include "serial/serial_link.h"

namespace {

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// The command's questions, asked on the window's thread while the worker waits. An exception
// there ends the command with it as its error; a window that is going answers nothing.
class WindowController::Observer : public CommandObserver {
 public:
  explicit Observer(WindowController& controller) : controller_(controller) {}

  std::optional<std::filesystem::path> ChooseFile(const char* pattern) override {
    std::optional<std::filesystem::path> chosen;
    OnUiThread([&] {
      WindowSession& session = controller_.session_;
      chosen = session.FileFor([&] { return controller_.host_.PickFile(*session.Running(), pattern); });
    });
    return chosen;
  }

  bool Confirm(const std::string& question) override {
    bool yes = false;
    OnUiThread([&] { yes = controller_.host_.AskYesNo(question); });
    return yes;
  }

  // Kept here until the window takes it, so a post the window never handles loses nothing:
  // Shutdown finds it.
  void Finished(const CommandResult& result) override {
    {
      std::lock_guard lock(controller_.finishedMutex_);
      controller_.finished_ = result;
    }
    controller_.host_.PostToUiThread([controller = &controller_] { controller->ShowFinished(); });
  }

 private:
  template <typename Call>
  void OnUiThread(Call call) {
    std::exception_ptr error;
    controller_.host_.RunOnUiThread([&] {
      try {
        call();
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
  }

  WindowController& controller_;
};

// The worker reports through the window only while abandoned is false, and Shutdown sets it
// before the window goes: an open that hangs past the window's end reaches nothing.
struct WindowController::PortTest {
  std::mutex Mutex;
  bool Abandoned = false;
};

WindowController::WindowController(WindowHost& host) : host_(host), observer_(std::make_unique<Observer>(*this)) {}

WindowController::~WindowController() { Shutdown(); }

template <typename Handler>
void WindowController::Guarded(Handler handler) {
  try {
    handler();
    host_.HandlerEnded();
  } catch (const std::exception& error) {
    host_.HandlerEnded();
    host_.WriteTerminalLine("error: " + EscapeControls(error.what()));
    host_.ShowErrorBox(EscapeControls(error.what()));
  } catch (...) {
    host_.HandlerEnded();
    host_.WriteTerminalLine("error: unknown error");
    host_.ShowErrorBox("Unknown error");
  }
}

void WindowController::Created() {
  Guarded([this] {
    for (const int port : {1, 2}) portChoice_[port - 1] = host_.RememberedPort(port);
    SerialLink::ClockStart();
    DescribePorts();
    TestPort(2, true);
  });
}

void WindowController::PortClicked(int port) {
  if (session_.Running() || portTest_ || port == checkedPort_) return;
  TestPort(port);
}

// The open runs on a worker and is never waited for; its result comes back through the
// window's thread. The start-up probe writes nothing when COM2 opens, and checks and tests COM1
// when it does not.
void WindowController::TestPort(int port, bool startUp) {
  checkedPort_ = port;
  const PortTarget target = Target(port);
  auto test = std::make_shared<PortTest>();
  portTest_ = test;
  host_.ShowPortTesting(true);
  WindowHost* host = &host_;
  std::thread([this, host, test, port, startUp, name = target.Name, mode = target.Mode, open = OpenPort] {
    PortOpenResult result;
    try {
      result = open(mode);
    } catch (const std::exception& error) {
      result = {false, error.what()};
    }
    const std::lock_guard lock(test->Mutex);
    if (test->Abandoned) return;
    host->PostToUiThread([this, test, port, startUp, name, result] {
      if (!test->Abandoned) PortTestEnded(port, startUp, name, result);
    });
  }).detach();
}

// Selects the port if it opened, and otherwise falls back to the other one without testing it;
// the other button is then shown checked, so the checked button is always the port used.
void WindowController::PortTestEnded(int port, bool startUp, const std::string& name, const PortOpenResult& result) {
  portTest_.reset();
  Guarded([&] {
    portFailure_[port - 1] = result.Opened ? std::string() : result.Failure;
    if (startUp) {
      if (result.Opened) return DescribePorts();
      host_.CheckPort(1);
      return TestPort(1);
    }
    // The status line's words are fixed; the port button's hint says why.
    PortSelection::WriteTestResult(name, result.Opened, host_.Memo());
    selectedPort_ = result.Opened ? port : 3 - port;
    if (!result.Opened) {
      checkedPort_ = selectedPort_;
      host_.CheckPort(selectedPort_);
    }
    DescribePorts();
  });
  if (!portTest_) EndPortTests();
}

void WindowController::EndPortTests() {
  host_.ShowPortTesting(false);
  if (!filesToOpen_) return;
  const std::vector<std::filesystem::path> files = std::move(*filesToOpen_);
  filesToOpen_.reset();
  OpenWhenReady(files);
}

std::vector<PortMenuEntry> WindowController::PortMenu(int port) {
  return PortMenuOf(port, portChoice_[port - 1], host_.ListPorts());
}

void WindowController::PortChosen(int port, const std::string& identity) {
  if (session_.Running() || portTest_) return;
  portChoice_[port - 1] = identity;
  host_.RememberPort(port, identity);
  host_.CheckPort(port);
  TestPort(port);
}

// The list is read only for a button pointed at a listed port; COM1 and COM2 need none.
PortTarget WindowController::Target(int port) {
  const std::string& choice = portChoice_[port - 1];
  return TargetOf(port, choice, choice.empty() ? std::vector<SerialPortInfo>() : host_.ListPorts());
}

// The devices behind the ports can change while the program runs; named as they are now.
void WindowController::DescribePorts() {
  for (const int port : {1, 2}) {
    const PortTarget target = Target(port);
    const std::string& failure = portFailure_[port - 1];
    const std::string why = failure.empty() ? "" : "; it did not open at its last test: " + failure;
    host_.ShowPortName(port, target.Name);
    const std::string behind = target.Hint.empty() ? host_.PortDescription(target.Name.c_str()) : target.Hint;
    host_.ShowPortHint(port, behind + why);
  }
}

void WindowController::CommandClicked(CommandKind kind) {
  if (portTest_) return;
  Guarded([this, kind] {
    if (!session_.Running()) return StartCommand(kind);
    // The other buttons are disabled; this is the running command's own, reading "Stop".
    if (session_.ClickStops(kind, NowMs(), host_.DoubleClickMs())) StopCommand();
  });
}

void WindowController::Dropped(const std::variant<DroppedCommand, std::string>& drop) {
  if (session_.Running() || portTest_) return;
  if (const auto* refusal = std::get_if<std::string>(&drop)) return host_.ShowErrorBox(*refusal);
  const auto& command = std::get<DroppedCommand>(drop);
  Guarded([&] { StartCommand(command.Kind, command.File); });
}

void WindowController::OpenWhenReady(const std::vector<std::filesystem::path>& files) {
  if (portTest_) {
    filesToOpen_ = files;
    return;
  }
  Dropped(CommandForDroppedFiles(files));
}

void WindowController::StartCommand(CommandKind kind, std::optional<std::filesystem::path> file) {
  if (session_.Running()) return;
  DescribePorts();
  liveLog_ = std::make_unique<LiveLog>(host_.MemoLines());
  CommandRequest request(*liveLog_);
  request.Kind = kind;
  request.PortMode = Target(selectedPort_).Mode;
  request.PaceBinaryLoad = host_.PacesBinaryLoad();
  // Before the worker starts: its first question asks which command runs.
  session_.Begin(kind, std::move(file), NowMs());
  if (!runner_.Start(request, *observer_)) return session_.Abandon();
  host_.ShowRunning(kind, StopHint(kind));
  RepaintTick();
}

void WindowController::StopCommand() {
  if (!session_.AskStop()) return;
  runner_.Stop();
  host_.ShowStopping(*session_.Running());
}

bool WindowController::EscPressed() {
  if (!session_.Running()) return false;
  StopCommand();
  return true;
}

bool WindowController::CloseRequested() {
  switch (session_.CloseRequested()) {
    case WindowSession::CloseAnswer::CloseNow: return true;
    case WindowSession::CloseAnswer::Ignore: return false;
    case WindowSession::CloseAnswer::Ask: break;
  }
  if (!host_.AskYesNo(CloseWhileRunningQuestion)) return false;
  if (session_.CloseConfirmed()) return true;
  StopCommand();
  return false;
}

// Boxes open now are answered, so a worker that waits for one goes on to its end.
void WindowController::StopSignalArrived() {
  const bool quitNow = session_.StopSignalArrived();
  host_.AnswerOpenBoxes();
  if (quitNow) host_.Quit(StopSignalExitCode());
}

bool WindowController::SessionMayEnd() const {
  if (!session_.Running()) return true;
  const CommandStage stage = runner_.Progress().Stage;
  return stage != CommandStage::Erasing && stage != CommandStage::Uploading;
}

void WindowController::SessionEnding() {
  if (session_.Running()) StopCommand();
  Shutdown();
}

void WindowController::RepaintTick() {
  if (liveLog_) {
    const LiveLog::Changes changes = liveLog_->TakeChanges();
    if (!changes.Empty()) host_.ApplyLogChanges(changes);
  }
  const auto running = session_.Running();
  if (!running) return;
  const CommandProgress progress = runner_.Progress();
  host_.ShowProgress(WindowTitle(running, progress), ProgressBarOf(progress));
}

void WindowController::AboutClicked() {
  Guarded([this] { host_.ShowInfoBox(AboutText()); });
}

void WindowController::StopCommandsOnSignals() {
  if (!stopSignals_ && !shutDown_) stopSignals_.emplace(runner_);
}

void WindowController::ShowFinished() {
  std::optional<CommandResult> result;
  {
    std::lock_guard lock(finishedMutex_);
    result.swap(finished_);
  }
  if (result) Guarded([&] { CommandFinished(*result); });
}

void WindowController::CommandFinished(const CommandResult& result) {
  runner_.Wait();
  RepaintTick();  // the last edits and the final count
  liveLog_.reset();
  Finish(result, true);
}

void WindowController::Finish(const CommandResult& result, bool windowShowsIt) {
  const WindowSession::Ending ending = session_.Finish(result);
  host_.WriteTerminalLine(ending.TerminalLine);
  if (ending.FileToRemember) host_.RememberFolder(result.Kind, *ending.FileToRemember);
  if (!windowShowsIt) return;
  host_.ShowIdle();
  host_.ShowLabel(ending.LabelCaption, ending.LabelHint);
  switch (ending.Action) {
    case WindowSession::EndAction::Close: return host_.CloseWindow();
    case WindowSession::EndAction::Quit: return host_.Quit(StopSignalExitCode());
    case WindowSession::EndAction::None: break;
  }
  if (ending.Error) host_.ShowErrorBox(*ending.Error);
  if (ending.Message) host_.ShowStoppedBox(*ending.Message);
}

void WindowController::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  if (portTest_) {
    const std::lock_guard lock(portTest_->Mutex);
    portTest_->Abandoned = true;
  }
  runner_.Stop();
  host_.LetWorkerEnd([this] { return runner_.Running(); });
  runner_.Wait();
  // Only now: a signal meanwhile still stops the command instead of ending the process mid-byte.
  stopSignals_.reset();
  std::optional<CommandResult> result;
  {
    std::lock_guard lock(finishedMutex_);
    result.swap(finished_);
  }
  if (result) Finish(*result, false);
}
