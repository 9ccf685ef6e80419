// The main window on native Win32 controls: the Log, the three commands, the choice of port, the
// failed-address label, and while a command runs its progress. Commands run on the core's
// command runner; this class only draws, asks and shows.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edit_log.h"
#include "gdi_font.h"
#include "last_folders.h"
#include "programming/command.h"
#include "programming/command_runner.h"
#include "programming/live_log.h"
#include "programming/window_session.h"

class TForm1 {
 public:
  // Creates the window and its controls and runs FormCreate, which probes the ports. The window
  // is shown by the caller.
  TForm1(HINSTANCE instance, LastFolders folders = LastFolders());
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return window_; }
  // The message loop's part: keys the window takes before the dialog manager (Esc), then Tab and
  // the arrows between controls. True when the message was handled.
  bool PreTranslate(MSG& message);
  // Ctrl-C, Ctrl-Break and the console closing stop a running command, then end the program.
  // For the program's one window only: the handler outlives it.
  void StopCommandsOnSignals();
  // Once the window has gone: 0, or 128 + the signal that stopped the program.
  int ExitCode() const { return exitCode_; }

  // The "About Zelkaro" entry of the title bar's menu (below 0xF000 and a multiple of 16, as the
  // system menu's own commands are not).
  static constexpr UINT AboutCommand = 0x0010;

  // Which port the commands open: 1 or 2. Written only by the two port handlers.
  int SelectedPort = 2;
  // The binary load's 5 ms a byte, which paces the dump as the user watches it; tests of the
  // wire may turn it off.
  bool PaceBinaryLoad = true;

  // Seams for tests; by default the system's file dialog and message boxes.
  std::function<std::optional<std::filesystem::path>(CommandKind kind, const char* pattern)> ChooseFile;
  std::function<void(const std::string& message)> ShowError;
  std::function<void(const std::string& message)> ShowMessage;
  std::function<bool(const std::string& question)> AskQuestion;

  bool CommandRunning() const { return session_.Running().has_value(); }
  Log& Memo1Log() { return memoLog_; }
  // What a drop of these files does, as WM_DROPFILES does it.
  void FilesDropped(const std::vector<std::filesystem::path>& files);

 private:
  class Observer;

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  HWND Control(int id) const { return GetDlgItem(window_, id); }

  void CreateControls();
  void DescribeControls();
  void DescribePorts();
  void SetHint(int id, const std::string& text);

  void RunGuarded(const std::function<void()>& handler);
  void FormCreate();
  void RadioButtonClicked(int port);
  void CheckPort(int port);
  void ControlClicked(int id);
  void CommandButtonClicked(CommandKind kind);
  void StartCommand(CommandKind kind, std::optional<std::filesystem::path> file = std::nullopt);
  void StopCommand();
  void ShowCommandRunning(CommandKind kind);
  void ShowIdle();
  void ApplyLogChanges();
  void ShowProgress();
  void CommandFinished(const CommandResult& result);
  void ShowFailedAddress(const std::string& caption);
  void Close();
  void OnStopSignal();
  void DroppedFiles(HDROP drop);

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HWND tooltips_ = nullptr;
  UniqueFont windowFont_;
  UniqueFont memoFont_;
  EditLog memoLog_{nullptr};
  LastFolders folders_;
  int checkedPort_ = 2;  // the radio button shown checked

  CommandRunner runner_;
  std::unique_ptr<Observer> observer_;
  std::unique_ptr<LiveLog> liveLog_;
  WindowSession session_;
  std::wstring title_;
  int exitCode_ = 0;
};
