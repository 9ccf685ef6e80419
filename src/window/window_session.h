// What a window keeps of the command it runs, from the click that starts it until the window
// has shown how it ended, and what the end means for the window. Both windows (Qt, Win32) hold
// one and only draw what it decides. It lives on the window's thread alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "programming/command.h"

class WindowSession {
 public:
  // What the window does once the command has ended, besides showing its result.
  enum class EndAction { None, Close, Quit };
  enum class CloseAnswer { CloseNow, Ignore, Ask };

  // How a command ended, in the window's terms.
  struct Ending {
    std::optional<std::string> LabelCaption;  // "Label1" and its new caption
    std::optional<std::string> LabelHint;     // the label's tooltip after an upload
    std::string TerminalLine;                 // for whoever started the window from a terminal
    // A flash command's file that was read: its folder is where the next dialog opens.
    std::optional<std::filesystem::path> FileToRemember;
    EndAction Action = EndAction::None;
    std::optional<std::string> Error;    // for the error box
    std::optional<std::string> Message;  // for the box that says where a stop left the chip
  };

  std::optional<CommandKind> Running() const { return running_; }

  // A command starts, with a dropped file standing in for the dialog's answer. False when one
  // already runs.
  bool Begin(CommandKind kind, std::optional<std::filesystem::path> dropped, std::uint64_t nowMs);
  // The runner did not start it.
  void Abandon();

  // A click on the running command's button, which reads "Stop": true when it stops the
  // command. The second click of a double click is not taken for a Stop of what the first started.
  bool ClickStops(CommandKind kind, std::uint64_t nowMs, std::uint64_t doubleClickMs) const;
  // True the first time a running command is asked to stop: the window then stops the runner
  // and shows "Stopping".
  bool AskStop();

  // The file the running command flashes: the dropped one, or what `choose` answers.
  std::optional<std::filesystem::path> FileFor(const std::function<std::optional<std::filesystem::path>()>& choose);

  // The window is asked to close: at once when idle, not again while it is already ending,
  // else after the user said yes to CloseWhileRunningQuestion.
  CloseAnswer CloseRequested() const;
  // The user said yes: true when the command ended meanwhile and the window closes now;
  // otherwise it closes at the command's end and the window stops the command (AskStop).
  bool CloseConfirmed();

  // A stop signal (Ctrl-C, SIGTERM, a closing console): the program quits once the command
  // has ended. True when none runs and it quits now.
  bool StopSignalArrived();

  // The command ended; the session is idle again.
  Ending Finish(const CommandResult& result);

 private:
  std::optional<CommandKind> running_;
  std::uint64_t startedAtMs_ = 0;
  bool stopAsked_ = false;  // by the user: Stop, Esc
  EndAction endAction_ = EndAction::None;
  std::optional<std::filesystem::path> droppedFile_;
  std::optional<std::filesystem::path> chosenFile_;  // what the running command was given
};
