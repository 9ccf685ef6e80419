// The main window: the Log, the three commands, the choice of port and the failed-address label.
// Commands run on the command runner's worker; the window stays on its own thread, shows the
// dump and the progress as they come, and lets the user stop the command.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "gui_calls.h"
#include "memo_log.h"
#include "programming/command.h"
#include "programming/command_runner.h"
#include "programming/window_session.h"

class LiveLog;
class QAction;
class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSocketNotifier;
class QTimer;

class TForm1 : public QWidget
{
  Q_OBJECT

 public:
  // Builds the controls and runs FormCreate, which probes the ports.
  explicit TForm1(QWidget* parent = nullptr);
  // A command still running is stopped (the end byte still goes out) and waited for.
  ~TForm1() override;

  // Which port the commands open: 1 or 2. Written only by the two port handlers.
  int SelectedPort = 2;

  // Seams for tests; by default the file dialog and the standard message boxes. All are
  // called on the GUI thread, also when the command's worker asks.
  std::function<std::optional<std::filesystem::path>(const char* pattern)> ChooseFile;
  std::function<void(const std::string& message)> ShowError;
  // A command ended early by the user's choice.
  std::function<void(const std::string& message)> ShowMessage;
  // A yes/no question; true for yes.
  std::function<bool(const std::string& question)> AskQuestion;

  // The binary load's 5 ms a byte, which paces the dump as the user watches it; tests with
  // large images turn it off.
  bool PaceBinaryLoad = true;

  Log& Memo1Log() { return memoLog_; }
  // From the click that starts a command until the window has shown how it ended.
  bool CommandRunning() const { return session_.Running().has_value(); }

  // SIGINT, SIGTERM and SIGHUP stop the running command as Stop does; the program then quits
  // with 128 + the signal's number. For the program's entry: once per process.
  void StopCommandsOnSignals();

  QPushButton* FlashHex;
  QPlainTextEdit* Memo1;  // created first: memoLog_ wraps it
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QPushButton* Erase;
  QPushButton* FlashBin;
  QLabel* Label1;
  QFileDialog* OpenDialog1;
  // In the free strip under the buttons; shown only while a command runs.
  QProgressBar* ProgressBar1;
  // "About Zelkaro": the version and what the program is for.
  QAction* AboutAction;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class Observer;

  void CreateControls();
  void DescribeControls();
  void DescribePorts();
  void ConnectHandlers();

  void FormCreate();
  void RadioButton1Click();
  void RadioButton2Click();
  void TestAndSelectPort(int port);
  void EraseClick();
  void FlashHexClick();
  void FlashBinClick();

  const char* SelectedPortMode() const;
  QPushButton* ButtonOf(CommandKind kind) const;
  // A command button: starts its command, or stops it while it runs.
  void CommandButtonClicked(CommandKind kind);
  void StartCommand(CommandKind kind, std::optional<std::filesystem::path> file = std::nullopt);
  void StopCommand();
  void ShowCommandRunning(CommandKind kind);
  void ShowIdle();
  // Every ~33 ms while a command runs: the Log's changes in one edit block, the progress, the title.
  void ShowProgress();
  void ApplyLogChanges();
  void CommandFinished(const CommandResult& result);
  void OnStopSignal();

  std::optional<std::filesystem::path> ShowOpenDialog(CommandKind kind, const char* pattern);
  void ShowFailedAddress(const std::string& caption);
  // Every handler runs inside this: an exception ends the handler and goes to ShowError,
  // so none ever reaches Qt's event loop.
  void RunGuarded(void (TForm1::*handler)());

  MemoLog memoLog_;
  CommandRunner runner_;
  std::unique_ptr<Observer> observer_;
  GuiCalls* guiCalls_ = nullptr;
  std::unique_ptr<LiveLog> liveLog_;  // what the running command writes; the memo follows it
  QTimer* progressTimer_ = nullptr;
  QSocketNotifier* signalNotifier_ = nullptr;
  std::string portFailure_[2];  // why COM1, COM2 did not open at their last test; empty when they did
  WindowSession session_;
};
