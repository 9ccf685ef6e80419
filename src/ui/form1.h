// The main window: the Log, the three commands, the choice of port and the failed-address label.
// What a command does in the window is the window controller's; this class builds the Qt
// controls, wires their events to the controller and draws what it is told, as its WindowHost.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "gui_calls.h"
#include "memo_log.h"
#include "programming/command.h"
#include "programming/serial_ports.h"
#include "window/window_controller.h"
#include "window/window_host.h"

class QAction;
class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSocketNotifier;
class QTimer;

class TForm1 : public QWidget, private WindowHost
{
  Q_OBJECT

 public:
  // The serial ports the port buttons' menus offer, read afresh at every call.
  using PortLister = std::function<std::vector<SerialPortInfo>()>;

  // Builds the controls and runs FormCreate, which probes the ports. Tests hand in their own
  // list of ports; by default the system's.
  explicit TForm1(QWidget* parent = nullptr, PortLister listPorts = {});
  // A command still running is stopped (the end byte still goes out) and waited for.
  ~TForm1() override;

  // Which port the commands open: 1 or 2. Written only by the two port handlers.
  int SelectedPort() const { return controller_.SelectedPort(); }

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
  bool CommandRunning() const { return controller_.CommandRunning(); }
  // A port test runs (the start-up probe included): the controls wait for its end.
  bool PortTesting() const { return controller_.PortTesting(); }

  // SIGINT, SIGTERM and SIGHUP stop the running command as Stop does; the program then quits
  // with 128 + the signal's number. For the program's entry: once per process.
  void StopCommandsOnSignals();

  // Files named when the program was started: taken as a drop of them is, with its rules.
  void OpenFiles(const std::vector<std::filesystem::path>& files);

  QPushButton* FlashHex;
  QPlainTextEdit* Memo1;  // created first: memoLog_ wraps it
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QPushButton* Erase;
  QPushButton* FlashBin;
  QLabel* Label1;
  // Built when a command first asks for a file: building it costs more than the rest of the
  // window. Null until then.
  QFileDialog* OpenDialog1 = nullptr;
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
  void CreateControls();
  void DescribeControls();
  void ConnectHandlers();
  QPushButton* ButtonOf(CommandKind kind) const;
  void ShowCommandButton(CommandKind kind, const QString& caption, const std::string& hint, bool enabled);
  // The port button's menu at pos (global): the default port and every listed port.
  void ShowPortMenu(int port, const QPoint& pos);
  QRadioButton* PortButton(int port) const { return port == 1 ? RadioButton1 : RadioButton2; }
  QFileDialog& FileDialog();
  std::optional<std::filesystem::path> ShowOpenDialog(CommandKind kind, const char* pattern);

  // WindowHost
  bool RunOnUiThread(const std::function<void()>& call) override;
  void PostToUiThread(std::function<void()> call) override;
  void LetWorkerEnd(const std::function<bool()>& workerRuns) override;
  std::optional<std::filesystem::path> PickFile(CommandKind kind, const char* pattern) override;
  bool AskYesNo(const std::string& question) override;
  void ShowErrorBox(const std::string& message) override;
  void ShowInfoBox(const std::string& message) override;
  void AnswerOpenBoxes() override;
  Log& Memo() override { return memoLog_; }
  void ApplyLogChanges(const LiveLog::Changes& changes) override;
  void HandlerEnded() override;
  void ShowRunning(CommandKind kind, const std::string& stopHint) override;
  void ShowPortTesting(bool testing) override;
  void ShowStopping(CommandKind kind) override;
  void ShowIdle() override;
  void ShowProgress(const std::string& title, const ProgressBarView& bar) override;
  void ShowLabel(const std::optional<std::string>& caption, const std::optional<std::string>& hint) override;
  std::string PortDescription(const char* portName) override;
  void ShowPortHint(int port, const std::string& hint) override;
  void CheckPort(int port) override;
  void ShowPortName(int port, const std::string& name) override;
  std::vector<SerialPortInfo> ListPorts() override;
  std::string RememberedPort(int port) override;
  void RememberPort(int port, const std::string& identity) override;
  void RememberFolder(CommandKind kind, const std::filesystem::path& file) override;
  void WriteTerminalLine(const std::string& line) override;
  void CloseWindow() override;
  void Quit(int exitCode) override;
  bool PacesBinaryLoad() const override { return PaceBinaryLoad; }
  std::uint64_t DoubleClickMs() const override;

  PortLister listPorts_;
  MemoLog memoLog_;
  GuiCalls* guiCalls_ = nullptr;
  QTimer* progressTimer_ = nullptr;
  QSocketNotifier* signalNotifier_ = nullptr;
  QPointer<QWidget> focusBeforePortTest_;
  WindowController controller_{*this};
};
