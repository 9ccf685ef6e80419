// The window while a command runs: how it starts on the runner's worker, what the worker asks
// through the GUI thread, the live dump and progress, Stop, and how the command's end is shown;
// also the ways a command can end early from outside: closing the window, a stop signal.
#include "form1.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <variant>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTimer>

#include "dropped_file.h"
#include "form1_observer.h"
#include "last_folders.h"
#include "programming/command_texts.h"
#include "programming/live_log.h"
#include "programming/stop_signals.h"
#include "window_texts.h"

namespace {

// The memo's lines, for the Log the command writes: the loaders read back the line they extend.
std::vector<std::string> LinesOf(const Log& log) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(log.Count()));
  for (int n = 0; n < log.Count(); ++n) lines.push_back(log.Line(n));
  return lines;
}

}  // namespace

std::optional<std::filesystem::path> TForm1::Observer::ChooseFile(const char* pattern) {
  std::optional<std::filesystem::path> chosen;
  std::exception_ptr error;
  form_.guiCalls_->Run([&] {
    try {
      chosen = form_.droppedFile_ ? form_.droppedFile_ : form_.ChooseFile(pattern);
      form_.chosenFile_ = chosen;
    } catch (...) {
      error = std::current_exception();
    }
  });
  if (error) std::rethrow_exception(error);  // the command ends with it as its error
  return chosen;
}

bool TForm1::Observer::Confirm(const std::string& question) {
  bool yes = false;
  std::exception_ptr error;
  form_.guiCalls_->Run([&] {
    try {
      yes = form_.AskQuestion(question);
    } catch (...) {
      error = std::current_exception();
    }
  });
  if (error) std::rethrow_exception(error);
  return yes;
}

void TForm1::Observer::Finished(const CommandResult& result) {
  form_.guiCalls_->Post([form = &form_, result] { form->CommandFinished(result); });
}

void TForm1::CommandButtonClicked(CommandKind kind) {
  if (!running_) return StartCommand(kind);
  // The other buttons are disabled; this is the running command's own, reading "Stop". The
  // second click of a double click is not taken for a Stop of what the first one started.
  if (*running_ == kind && startedAt_.elapsed() >= QApplication::doubleClickInterval()) StopCommand();
}

void TForm1::StartCommand(CommandKind kind, std::optional<std::filesystem::path> file) {
  if (running_) return;
  droppedFile_ = std::move(file);
  chosenFile_.reset();
  stopAsked_ = false;
  endAction_ = EndAction::None;
  DescribePorts();
  liveLog_ = std::make_unique<LiveLog>(LinesOf(memoLog_));
  CommandRequest request;
  request.Kind = kind;
  request.PortMode = SelectedPortMode();
  request.DumpLog = liveLog_.get();
  request.PaceBinaryLoad = PaceBinaryLoad;
  if (!runner_.Start(request, *observer_)) return;
  running_ = kind;
  startedAt_.start();
  ShowCommandRunning(kind);
}

void TForm1::StopCommand() {
  if (!running_ || stopAsked_) return;
  stopAsked_ = true;
  runner_.Stop();
  QPushButton* button = ButtonOf(*running_);
  button->setText(QStringLiteral("Stopping"));
  button->setEnabled(false);
}

// No other command and no port test may start meanwhile: their controls are disabled, so a
// click or key on them is dropped now instead of being acted on when the command ends.
void TForm1::ShowCommandRunning(CommandKind kind) {
  for (const CommandKind other : {CommandKind::FlashHex, CommandKind::FlashBin, CommandKind::Erase})
    ButtonOf(other)->setEnabled(other == kind);
  RadioButton1->setEnabled(false);
  RadioButton2->setEnabled(false);
  Memo1->setReadOnly(true);  // the command owns the Log's lines until it ends
  QPushButton* button = ButtonOf(kind);
  button->setText(QStringLiteral("Stop"));
  button->setToolTip(Utf8(std::string("Stop ") + CommandName(kind) + " (Esc)"));
  button->setAccessibleName(QStringLiteral("Stop"));
  button->setAccessibleDescription(button->toolTip());
  if (QWidget* focus = QApplication::focusWidget(); focus == nullptr || !focus->isEnabled()) button->setFocus();
  ProgressBar1->setRange(0, 0);
  ProgressBar1->show();
  ShowProgress();
  progressTimer_->start();
}

void TForm1::ShowIdle() {
  progressTimer_->stop();
  for (const CommandKind kind : {CommandKind::FlashHex, CommandKind::FlashBin, CommandKind::Erase}) {
    QPushButton* button = ButtonOf(kind);
    button->setText(QString::fromUtf8(CommandName(kind)));
    button->setToolTip(QString::fromUtf8(CommandToolTip(kind)));
    button->setAccessibleName(QString::fromUtf8(CommandName(kind)));
    button->setAccessibleDescription(QString::fromUtf8(CommandToolTip(kind)));
    button->setEnabled(true);
  }
  RadioButton1->setEnabled(true);
  RadioButton2->setEnabled(true);
  Memo1->setReadOnly(false);
  ProgressBar1->hide();
  setWindowTitle(QStringLiteral("Zelkaro"));
}

void TForm1::ApplyLogChanges() {
  if (!liveLog_) return;
  const LiveLog::Changes changes = liveLog_->TakeChanges();
  if (changes.Empty()) return;
  if (changes.Reset) memoLog_.Clear();
  for (const auto& [index, text] : changes.Lines) {
    if (index < memoLog_.Count())
      memoLog_.SetLine(index, text);
    else
      memoLog_.AddLine(text);
  }
  memoLog_.Flush();  // one edit block a batch, laid out once
  if (!changes.Lines.empty()) memoLog_.ShowLine(changes.Lines.back().first);
}

void TForm1::ShowProgress() {
  ApplyLogChanges();
  if (!running_) return;
  const CommandProgress progress = runner_.Progress();
  setWindowTitle(Utf8(WindowTitle(running_, progress)));
  const bool counted = progress.Stage == CommandStage::Loading || progress.Stage == CommandStage::Uploading ||
                       progress.Stage == CommandStage::Finished;
  if (counted && progress.Total > 0) {
    const auto total = static_cast<int>(std::min<std::uint64_t>(progress.Total, INT_MAX));
    ProgressBar1->setRange(0, total);
    ProgressBar1->setValue(static_cast<int>(std::min<std::uint64_t>(progress.Done, INT_MAX)));
  } else if (!counted) {
    ProgressBar1->setRange(0, 0);  // opening, choosing, erasing: busy, without a count
  }
}

void TForm1::CommandFinished(const CommandResult& result) {
  runner_.Wait();
  ShowProgress();  // the last edits and the final count
  liveLog_.reset();
  running_.reset();
  ShowIdle();
  if (const auto caption = LabelCaption(result)) ShowFailedAddress(*caption);
  DescribeLastRun(result);
  ReportToTerminal(ReportLine(result));
  const bool read = chosenFile_ && result.Kind != CommandKind::Erase && std::filesystem::is_regular_file(*chosenFile_);
  if (read) RememberFolder(result.Kind, *chosenFile_);
  droppedFile_.reset();
  chosenFile_.reset();

  switch (endAction_) {
    case EndAction::Close:
      close();
      return;
    case EndAction::Quit:
      QCoreApplication::exit(128 + StopSignalNumber());
      return;
    case EndAction::None:
      break;
  }
  if (result.Outcome == CommandOutcome::Refused || result.Outcome == CommandOutcome::Failed)
    ShowError(EscapeControls(result.Error));
  else if (stopAsked_ && !StoppedMessage(result).empty())
    ShowMessage(StoppedMessage(result));
}

void TForm1::DescribeLastRun(const CommandResult& result) {
  const bool uploaded = result.Outcome == CommandOutcome::Done || result.Outcome == CommandOutcome::Stopped;
  if (result.Kind == CommandKind::Erase || !uploaded) return;
  std::string tip = LabelToolTip;
  const UploadReport& upload = result.Upload;
  if (upload.Failed.empty()) {
    tip += ".\nLast run: all " + std::to_string(upload.Sent) + " bytes sent echoed back.";
  } else {
    std::string where = AddressRanges(upload.Failed);
    if (where.size() > 120) where = where.substr(0, where.rfind(',', 120)) + ", …";
    tip += ".\nLast run: " + std::to_string(upload.Failed.size()) + " of " + std::to_string(upload.Sent) +
           " bytes sent did not echo back (" + where + ").";
  }
  Label1->setToolTip(Utf8(tip));
  Label1->setAccessibleDescription(Utf8(tip));
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!running_) return event->accept();
  event->ignore();
  if (endAction_ != EndAction::None) return;  // already stopping to close or quit
  if (!AskQuestion(CloseWhileRunningQuestion)) return;
  if (!running_) return event->accept();  // it ended while the question was open
  endAction_ = EndAction::Close;
  StopCommand();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && running_) {
    StopCommand();
    return event->accept();
  }
  QWidget::keyPressEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Any files are taken while idle, so that a drop the window cannot use is explained.
  if (!running_ && CarriesFiles(*event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  if (running_ || !CarriesFiles(*event->mimeData())) return;
  auto dropped = FlashFileFromDrop(*event->mimeData());
  event->acceptProposedAction();
  // After the drop has been answered: a box or a command started inside it would hold up the
  // program the file was dragged from.
  QTimer::singleShot(0, this, [this, dropped = std::move(dropped)] {
    if (const auto* refusal = std::get_if<std::string>(&dropped)) return ShowError(*refusal);
    const auto& file = std::get<DroppedFlashFile>(dropped);
    StartCommand(file.Kind, file.File);
  });
}

void TForm1::StopCommandsOnSignals() {
  ::StopCommandsOnSignals(runner_);
  const int fd = StopSignalFd();
  if (fd < 0 || signalNotifier_ != nullptr) return;
  signalNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this, fd] {
    char drained[64];
    while (::read(fd, drained, sizeof drained) > 0) {
    }
    OnStopSignal();
  });
}

// The handler has already asked the runner to stop. Dialogs open now are answered "no" or
// cancelled, so the worker that may wait for one goes on to its end; then the program quits.
void TForm1::OnStopSignal() {
  endAction_ = EndAction::Quit;
  for (int open = 0; open < 8; ++open) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  if (!running_) QTimer::singleShot(0, [] { QCoreApplication::exit(128 + StopSignalNumber()); });
}

