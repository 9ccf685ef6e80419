// The main window on native Win32 controls: the Log, the three commands, the choice of port, the
// failed-address label, and while a command runs its progress. What a command does in the window
// is the window controller's; this class builds the controls, wires their messages to the
// controller and draws what it is told, as its WindowHost.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dpi.h"
#include "edit_log.h"
#include "gdi_font.h"
#include "last_folders.h"
#include "port_choices.h"
#include "programming/command.h"
#include "programming/serial_ports.h"
#include "window/window_controller.h"
#include "window/window_host.h"

class TForm1 : private WindowHost {
 public:
  // The serial ports the port buttons' menus offer, read afresh at every call.
  using PortLister = std::function<std::vector<SerialPortInfo>()>;

  // Creates the window and its controls and runs FormCreate, which probes the ports. The window
  // is shown by the caller. Tests hand in their own list of ports; by default the system's.
  TForm1(HINSTANCE instance, LastFolders folders = LastFolders(), PortLister listPorts = {});
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return window_; }
  // The message loop's part: keys the window takes before the dialog manager (Esc), then Tab and
  // the arrows between controls. True when the message was handled.
  bool PreTranslate(MSG& message);
  // Once the window has gone: 0, or the code the controller quit with.
  int ExitCode() const { return exitCode_; }

  // The "About Zelkaro" entry of the title bar's menu (below 0xF000 and a multiple of 16, as the
  // system menu's own commands are not).
  static constexpr UINT AboutCommand = 0x0010;

  // Which port the commands open: 1 or 2. Written only by the two port handlers.
  int SelectedPort() const { return controller_.SelectedPort(); }
  // The binary load's 5 ms a byte, which paces the dump as the user watches it; tests of the
  // wire may turn it off.
  bool PaceBinaryLoad = true;

  // Seams for tests; by default the system's file dialog and message boxes.
  std::function<std::optional<std::filesystem::path>(CommandKind kind, const char* pattern)> ChooseFile;
  std::function<void(const std::string& message)> ShowError;
  std::function<void(const std::string& message)> ShowMessage;
  // Where a stop left the chip: a warning, not news.
  std::function<void(const std::string& message)> ShowWarning;
  std::function<bool(const std::string& question)> AskQuestion;
  // The entry chosen from a port button's menu, by its index; nothing when the menu was left.
  std::function<std::optional<std::size_t>(int port, const std::vector<PortMenuEntry>& entries, POINT at)> ChoosePort;

  bool CommandRunning() const { return controller_.CommandRunning(); }
  // A port test runs (the start-up probe included): the controls wait for its end.
  bool PortTesting() const { return controller_.PortTesting(); }
  Log& Memo1Log() { return memoLog_; }
  // What a drop of these files does, as WM_DROPFILES does it.
  void FilesDropped(const std::vector<std::filesystem::path>& files);
  // Files named when the program was started: taken as a drop of them is, from the message loop
  // once the window has been drawn and the start-up probe has ended.
  void OpenFiles(const std::vector<std::filesystem::path>& files);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Control(int id) const { return GetDlgItem(window_, id); }

  void CreateControls();
  void DescribeControls();
  void ApplyDpi(UINT dpi);
  void DpiChanged(UINT dpi, const RECT& suggested);
  void FitLabelToCaption();
  void FitPortButton(int port);
  void SetHint(int id, const std::string& text);
  void ShowCommandButton(CommandKind kind, const std::string& caption, const std::string& hint, bool enabled);
  void ControlClicked(int id);
  void RunPosted();
  void DroppedFiles(HDROP drop);
  // The port buttons' menus: WM_CONTEXTMENU on a port button. False for any other control.
  bool PortMenuRequested(HWND control, LPARAM at);
  std::optional<std::size_t> TrackPortMenu(const std::vector<PortMenuEntry>& entries, POINT at) const;
  // Keyboard, activation and session end, each in one place.
  void KeepTabStopOnCheckedPort();
  bool ArrowMovedPort(const MSG& message);
  bool AccessKeyPressed(const MSG& message);
  void Activated(WPARAM state);
  LRESULT QueryEndSession();
  void EndSession(bool ending);

  // WindowHost
  bool RunOnUiThread(const std::function<void()>& call) override;
  void PostToUiThread(std::function<void()> call) override;
  void LetWorkerEnd(const std::function<bool()>& workerRuns) override;
  std::optional<std::filesystem::path> PickFile(CommandKind kind, const char* pattern) override;
  bool AskYesNo(const std::string& question) override;
  void ShowErrorBox(const std::string& message) override;
  void ShowInfoBox(const std::string& message) override;
  void ShowStoppedBox(const std::string& message) override;
  void AnswerOpenBoxes() override;
  Log& Memo() override { return memoLog_; }
  std::vector<std::string> MemoLines() override { return memoLog_.Lines(); }
  void ApplyLogChanges(const LiveLog::Changes& changes) override;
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
  std::string RememberedPort(int port) override { return portChoices_.Remembered(port); }
  void RememberPort(int port, const std::string& identity) override { portChoices_.Remember(port, identity); }
  void RememberFolder(CommandKind kind, const std::filesystem::path& file) override;
  void WriteTerminalLine(const std::string& line) override;
  void CloseWindow() override;
  void Quit(int exitCode) override;
  bool PacesBinaryLoad() const override { return PaceBinaryLoad; }
  std::uint64_t DoubleClickMs() const override { return GetDoubleClickTime(); }

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND tooltips_ = nullptr;
  // The control that had the focus when the window was last deactivated.
  HWND focusBeforeDeactivation_ = nullptr;
  // The control that had the focus when a port test disabled it.
  HWND focusBeforePortTest_ = nullptr;
  // The resolution the controls and fonts are drawn at now.
  UINT dpi_ = DefaultDpi;
  UniqueFont windowFont_;
  UniqueFont memoFont_;
  EditLog memoLog_{nullptr};
  LastFolders folders_;
  PortChoices portChoices_{folders_.Key()};
  PortLister listPorts_;
  std::wstring title_;
  // Each port button's whole name; its caption may be cut to fit.
  std::wstring portNames_[2] = {L"COM1", L"COM2"};
  int exitCode_ = 0;
  // What the worker posted, until the window's thread runs it; goes with the window.
  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  WindowController controller_{*this};
};
