/*
 * Decides for a window what its one running command allows. Begin fills running_, which the stop
 * and close questions then test for busy or idle, and Finish turns the result into texts and an
 * action before emptying the session. A close or quit asked meanwhile waits in endAction_ until
 * Finish, which then fills neither the error box nor the message box.
 */
#include "window_session.h"

#include <system_error>
#include <utility>

#include "programming/command_texts.h"
#include "programming/control_hints.h"

bool WindowSession::Begin(CommandKind kind, std::optional<std::filesystem::path> dropped, std::uint64_t nowMs) {
  if (running_) return false;
  running_ = kind;
  startedAtMs_ = nowMs;
  stopAsked_ = false;
  endAction_ = EndAction::None;
  droppedFile_ = std::move(dropped);
  chosenFile_.reset();
  return true;
}

void WindowSession::Abandon() {
  running_.reset();
  droppedFile_.reset();
}

bool WindowSession::ClickStops(CommandKind kind, std::uint64_t nowMs, std::uint64_t doubleClickMs) const {
  // Both times have to come from one rising clock, since the subtraction is unsigned. Started at
  // 1000 with a double-click time of 500, a click at 1499 is ignored and one at 1500 stops.
  return running_ == kind && nowMs - startedAtMs_ >= doubleClickMs;
}

bool WindowSession::AskStop() {
  if (!running_ || stopAsked_) return false;
  stopAsked_ = true;
  return true;
}

std::optional<std::filesystem::path> WindowSession::FileFor(
    const std::function<std::optional<std::filesystem::path>()>& choose) {
  // A dropped file wins without `choose` being called, so no dialog opens.
  chosenFile_ = droppedFile_ ? droppedFile_ : choose();
  return chosenFile_;
}

WindowSession::CloseAnswer WindowSession::CloseRequested() const {
  if (!running_) return CloseAnswer::CloseNow;
  if (endAction_ != EndAction::None) return CloseAnswer::Ignore;  // already stopping to close or quit
  return CloseAnswer::Ask;
}

bool WindowSession::CloseConfirmed() {
  if (!running_) return true;  // it ended while the question was open
  endAction_ = EndAction::Close;
  return false;
}

bool WindowSession::StopSignalArrived() {
  endAction_ = EndAction::Quit;
  return !running_;
}

WindowSession::Ending WindowSession::Finish(const CommandResult& result) {
  Ending ending;
  ending.LabelCaption = LabelCaption(result);
  ending.LabelHint = LastRunHint(result);
  ending.TerminalLine = ReportLine(result);
  std::error_code error;
  // The error_code form answers false for a file gone meanwhile instead of throwing.
  if (chosenFile_ && result.Kind != CommandKind::Erase && std::filesystem::is_regular_file(*chosenFile_, error))
    ending.FileToRemember = chosenFile_;
  ending.Action = endAction_;
  if (ending.Action == EndAction::None) {
    if (result.Outcome == CommandOutcome::Refused || result.Outcome == CommandOutcome::Failed)
      ending.Error = EscapeControls(result.Error);
    else if (std::string stopped = StoppedMessage(result);
             (stopAsked_ || result.Outcome == CommandOutcome::PortLost) && !stopped.empty())
      ending.Message = std::move(stopped);
  }
  running_.reset();
  droppedFile_.reset();
  chosenFile_.reset();
  return ending;
}
