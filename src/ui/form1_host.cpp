// The window as the controller's host: calls from the command's worker through the GUI thread,
// the boxes, and drawing a running command, its progress and its end; and the window's events
// that reach the controller: closing, Esc, a drop, a stop signal.
#include "form1.h"

#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QTimer>

#include "dropped_file.h"
#include "last_folders.h"
#include "port_choices.h"
#include "serial/serial_link.h"
#include "programming/command_table.h"
#include "programming/control_hints.h"
#include "programming/stop_signals.h"
#include "window/access_keys.h"
#include "window/port_button_layout.h"
#include "window_texts.h"

bool TForm1::RunOnUiThread(const std::function<void()>& call) { return guiCalls_->Run(call); }

void TForm1::PostToUiThread(std::function<void()> call) { guiCalls_->Post(std::move(call)); }

// A worker waiting for an answer gets none; the command then ends as cancelled or stopped.
void TForm1::LetWorkerEnd(const std::function<bool()>&) { guiCalls_->Abandon(); }

std::optional<std::filesystem::path> TForm1::PickFile(CommandKind, const char* pattern) { return ChooseFile(pattern); }

bool TForm1::AskYesNo(const std::string& question) { return AskQuestion(question); }

void TForm1::ShowErrorBox(const std::string& message) { ShowError(message); }

void TForm1::ShowInfoBox(const std::string& message) { ShowMessage(message); }

// Dialogs open now are answered "no" or cancelled.
void TForm1::AnswerOpenBoxes() {
  for (int open = 0; open < 8; ++open) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
}

void TForm1::ApplyLogChanges(const LiveLog::Changes& changes) {
  if (changes.Reset) memoLog_.Clear();
  ApplyLineChanges(changes.Lines, memoLog_);
  memoLog_.Flush();  // one edit block a batch, laid out once
  if (!changes.Lines.empty()) memoLog_.ShowLine(changes.Lines.back().first);
}

void TForm1::HandlerEnded() { memoLog_.Flush(); }

void TForm1::ShowCommandButton(CommandKind kind, const QString& caption, const std::string& hint, bool enabled) {
  QPushButton* button = ButtonOf(kind);
  button->setText(caption);
  button->setToolTip(Utf8(hint));
  button->setAccessibleName(Utf8(WithoutAccessKey(caption.toStdString())));  // read as the user sees it
  button->setAccessibleDescription(Utf8(hint));
  button->setEnabled(enabled);
}

// No other command and no port test may start meanwhile: their controls are disabled, so a
// click or key on them is dropped now instead of being acted on when the command ends.
void TForm1::ShowRunning(CommandKind kind, const std::string& stopHint) {
  for (const CommandKind other : AllCommands()) ButtonOf(other)->setEnabled(other == kind);
  RadioButton1->setEnabled(false);
  RadioButton2->setEnabled(false);
  Memo1->setReadOnly(true);  // the command owns the Log's lines until it ends
  ShowCommandButton(kind, QStringLiteral("Stop"), stopHint, true);
  if (QWidget* focus = QApplication::focusWidget(); focus == nullptr || !focus->isEnabled()) ButtonOf(kind)->setFocus();
  ProgressBar1->setRange(0, 0);
  ProgressBar1->show();
  progressTimer_->start();
}

// Focus on a control that goes disabled moves on; it comes back when the test has ended.
void TForm1::ShowPortTesting(bool testing) {
  const std::initializer_list<QWidget*> controls{FlashHex, FlashBin, Erase, RadioButton1, RadioButton2};
  if (testing) {
    QWidget* focus = QApplication::focusWidget();
    focusBeforePortTest_ = std::find(controls.begin(), controls.end(), focus) != controls.end() ? focus : nullptr;
  }
  for (QWidget* control : controls) control->setEnabled(!testing);
  if (!testing && focusBeforePortTest_ != nullptr) focusBeforePortTest_->setFocus();
}

void TForm1::ShowStopping(CommandKind kind) {
  QPushButton* button = ButtonOf(kind);
  button->setText(QStringLiteral("Stopping"));
  button->setEnabled(false);
}

void TForm1::ShowIdle() {
  progressTimer_->stop();
  for (const CommandKind kind : AllCommands()) ShowCommandButton(kind, Utf8(CommandCaption(kind)), CommandHint(kind), true);
  RadioButton1->setEnabled(true);
  RadioButton2->setEnabled(true);
  Memo1->setReadOnly(false);
  ProgressBar1->hide();
  setWindowTitle(QStringLiteral("Zelkaro"));
}

void TForm1::ShowProgress(const std::string& title, const ProgressBarView& bar) {
  setWindowTitle(Utf8(title));
  if (bar.Show == ProgressBarView::Mode::Count) {
    ProgressBar1->setRange(0, bar.Total);
    ProgressBar1->setValue(bar.Done);
  } else if (bar.Show == ProgressBarView::Mode::Busy) {
    ProgressBar1->setRange(0, 0);  // Qt's busy indicator
  }
}

void TForm1::ShowLabel(const std::optional<std::string>& caption, const std::optional<std::string>& hint) {
  if (caption) {
    Label1->setText(Utf8(*caption));
    Label1->adjustSize();
    Label1->setAccessibleName(Utf8(FailedAddressName(*caption)));
  }
  if (hint) {
    Label1->setToolTip(Utf8(*hint));
    Label1->setAccessibleDescription(Utf8(*hint));
  }
}

std::string TForm1::PortDescription(const char* portName) {
  return std::string(portName) + " is " + SerialLink::PortDevice(portName);
}

void TForm1::ShowPortHint(int port, const std::string& hint) {
  QRadioButton* radio = PortButton(port);
  radio->setToolTip(Utf8(hint));
  radio->setAccessibleDescription(Utf8("Send the commands to " + radio->accessibleName().toStdString() + ". " + hint));
}

void TForm1::CheckPort(int port) {
  QRadioButton* radio = PortButton(port);
  const QSignalBlocker quiet(radio);
  radio->setChecked(true);
}

// As wide as the caption needs, up to the button's largest width; a name wider still is cut
// with an ellipsis, and the hint and the accessible name carry it whole.
void TForm1::ShowPortName(int port, const std::string& name) {
  QRadioButton* radio = PortButton(port);
  const QString whole = Utf8(name);
  radio->setAccessibleName(whole);
  const PortButtonPlace& place = PortButtonPlaceOf(port);
  const QFontMetrics metrics = radio->fontMetrics();
  const PortButtonFit fit = FitPortButton(place.Width, place.MaxWidth, metrics.horizontalAdvance(whole),
                                          metrics.horizontalAdvance(port == 1 ? "COM1" : "COM2"));
  radio->setText(Utf8(PortCaption(metrics.elidedText(whole, Qt::ElideRight, fit.CaptionRoom).toStdString())));
  radio->resize(fit.Width, radio->height());
}

std::vector<SerialPortInfo> TForm1::ListPorts() { return listPorts_ ? listPorts_() : WindowHost::ListPorts(); }

std::string TForm1::RememberedPort(int port) { return RememberedPortChoice(port); }

void TForm1::RememberPort(int port, const std::string& identity) { RememberPortChoice(port, identity); }

void TForm1::RememberFolder(CommandKind kind, const std::filesystem::path& file) { ::RememberFolder(kind, file); }

void TForm1::WriteTerminalLine(const std::string& line) { ReportToTerminal(line); }

void TForm1::CloseWindow() { close(); }

// Once back in the event loop: a box that is being answered closes first.
void TForm1::Quit(int exitCode) {
  QTimer::singleShot(0, [exitCode] { QCoreApplication::exit(exitCode); });
}

std::uint64_t TForm1::DoubleClickMs() const { return static_cast<std::uint64_t>(QApplication::doubleClickInterval()); }

void TForm1::closeEvent(QCloseEvent* event) {
  if (controller_.CloseRequested())
    event->accept();
  else
    event->ignore();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && controller_.EscPressed()) return event->accept();
  QWidget::keyPressEvent(event);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  // Any files are taken while idle, so that a drop the window cannot use is explained.
  if (!controller_.CommandRunning() && !controller_.PortTesting() && CarriesFiles(*event->mimeData()))
    event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  if (controller_.CommandRunning() || controller_.PortTesting() || !CarriesFiles(*event->mimeData())) return;
  auto dropped = CommandForDrop(*event->mimeData());
  event->acceptProposedAction();
  // After the drop has been answered: a box or a command started inside it would hold up the
  // program the file was dragged from.
  QTimer::singleShot(0, this, [this, dropped = std::move(dropped)] { controller_.Dropped(dropped); });
}

void TForm1::OpenFiles(const std::vector<std::filesystem::path>& files) {
  controller_.OpenWhenReady(files);
}

void TForm1::StopCommandsOnSignals() {
  controller_.StopCommandsOnSignals();
  const int fd = StopSignalFd();
  if (fd < 0 || signalNotifier_ != nullptr) return;
  signalNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(signalNotifier_, &QSocketNotifier::activated, this, [this, fd] {
    char drained[64];
    while (::read(fd, drained, sizeof drained) > 0) {
    }
    controller_.StopSignalArrived();
  });
}
