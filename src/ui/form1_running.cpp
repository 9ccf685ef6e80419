// The window while a command runs: how it starts on the runner's worker, what the worker asks
// through the GUI thread, the live dump and progress, Stop, and how the command's end is shown;
// also the ways a command can end early from outside: closing the window, a stop signal.
#include "form1.h"

#include <unistd.h>

#include <chrono>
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
#include "programming/control_hints.h"
#include "programming/live_log.h"
#include "programming/stop_signals.h"
#include "window_texts.h"

namespace {

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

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
      chosen = form_.session_.FileFor([&] { return form_.ChooseFile(pattern); });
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
  if (!session_.Running()) return StartCommand(kind);
  // The other buttons are disabled; this is the running command's own, reading "Stop".
  if (session_.ClickStops(kind, NowMs(), static_cast<std::uint64_t>(QApplication::doubleClickInterval()))) StopCommand();
}

void TForm1::StartCommand(CommandKind kind, std::optional<std::filesystem::path> file) {
  if (session_.Running()) return;
  DescribePorts();
  liveLog_ = std::make_unique<LiveLog>(LinesOf(memoLog_));
  CommandRequest request(*liveLog_);
  request.Kind = kind;
  request.PortMode = SelectedPortMode();
  request.PaceBinaryLoad = PaceBinaryLoad;
  // Before the worker starts: its first question asks which command runs.
  session_.Begin(kind, std::move(file), NowMs());
  if (!runner_.Start(request, *observer_)) return session_.Abandon();
  ShowCommandRunning(kind);
}

void TForm1::StopCommand() {
  if (!session_.AskStop()) return;
  runner_.Stop();
  QPushButton* button = ButtonOf(*session_.Running());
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
  button->setToolTip(Utf8(StopHint(kind)));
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
    button->setToolTip(QString::fromUtf8(CommandHint(kind)));
    button->setAccessibleName(QString::fromUtf8(CommandName(kind)));
    button->setAccessibleDescription(QString::fromUtf8(CommandHint(kind)));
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
  ApplyLineChanges(changes.Lines, memoLog_);
  memoLog_.Flush();  // one edit block a batch, laid out once
  if (!changes.Lines.empty()) memoLog_.ShowLine(changes.Lines.back().first);
}

void TForm1::ShowProgress() {
  ApplyLogChanges();
  const auto running = session_.Running();
  if (!running) return;
  const CommandProgress progress = runner_.Progress();
  setWindowTitle(Utf8(WindowTitle(running, progress)));
  const ProgressBarView bar = ProgressBarOf(progress);
  if (bar.Show == ProgressBarView::Mode::Count) {
    ProgressBar1->setRange(0, bar.Total);
    ProgressBar1->setValue(bar.Done);
  } else if (bar.Show == ProgressBarView::Mode::Busy) {
    ProgressBar1->setRange(0, 0);  // Qt's busy indicator
  }
}

void TForm1::CommandFinished(const CommandResult& result) {
  runner_.Wait();
  ShowProgress();  // the last edits and the final count
  liveLog_.reset();
  const WindowSession::Ending ending = session_.Finish(result);
  ShowIdle();
  if (ending.LabelCaption) ShowFailedAddress(*ending.LabelCaption);
  if (ending.LabelHint) {
    Label1->setToolTip(Utf8(*ending.LabelHint));
    Label1->setAccessibleDescription(Utf8(*ending.LabelHint));
  }
  ReportToTerminal(ending.TerminalLine);
  if (ending.FileToRemember) RememberFolder(result.Kind, *ending.FileToRemember);

  switch (ending.Action) {
    case WindowSession::EndAction::Close:
      close();
      return;
    case WindowSession::EndAction::Quit:
      QCoreApplication::exit(StopSignalExitCode());
      return;
    case WindowSession::EndAction::None:
      break;
  }
  if (ending.Error) ShowError(*ending.Error);
  if (ending.Message) ShowMessage(*ending.Message);
}

void TForm1::closeEvent(QCloseEvent* event) {
  switch (session_.CloseRequested()) {
    case WindowSession::CloseAnswer::CloseNow:
      return event->accept();
    case WindowSession::CloseAnswer::Ignore:
      return event->ignore();
    case WindowSession::CloseAnswer::Ask:
      break;
  }
  event->ignore();
  if (!AskQuestion(CloseWhileRunningQuestion)) return;
  if (session_.CloseConfirmed()) return event->accept();
  StopCommand();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && session_.Running()) {
    StopCommand();
    return event->accept();
  }
  QWidget::keyPressEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Any files are taken while idle, so that a drop the window cannot use is explained.
  if (!session_.Running() && CarriesFiles(*event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  if (session_.Running() || !CarriesFiles(*event->mimeData())) return;
  auto dropped = CommandForDrop(*event->mimeData());
  event->acceptProposedAction();
  // After the drop has been answered: a box or a command started inside it would hold up the
  // program the file was dragged from.
  QTimer::singleShot(0, this, [this, dropped = std::move(dropped)] {
    if (const auto* refusal = std::get_if<std::string>(&dropped)) return ShowError(*refusal);
    const auto& command = std::get<DroppedCommand>(dropped);
    StartCommand(command.Kind, command.File);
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
  const bool quitNow = session_.StopSignalArrived();
  for (int open = 0; open < 8; ++open) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  if (quitNow) QTimer::singleShot(0, [] { QCoreApplication::exit(StopSignalExitCode()); });
}

