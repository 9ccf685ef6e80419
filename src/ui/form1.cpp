#include "form1.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <variant>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QCompleter>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTimer>

#include "dropped_file.h"
#include "last_folders.h"
#include "platform/win_serial.h"
#include "programming/command_texts.h"
#include "programming/flashing.h"
#include "programming/live_log.h"
#include "programming/port_selection.h"
#include "programming/stop_signals.h"
#include "serial/serial_link.h"

namespace {

// About 30 repaints a second: the dump grows visibly without the memo's layout costing much.
constexpr int ProgressIntervalMs = 33;

QFont PixelFont(const char* family, int pixels) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  return font;
}

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, y, 89, 25);
  return button;
}

QRadioButton* NewRadioButton(QWidget* parent, const char* name, const char* caption, int x, int y,
                             int width) {
  auto* radio = new QRadioButton(QString::fromUtf8(caption), parent);
  radio->setObjectName(QString::fromLatin1(name));
  // Drawn 9 px tall; Qt's indicator and text need more, so only the height grows.
  radio->setGeometry(x, y, width, std::max(9, radio->sizeHint().height()));
  return radio;
}

// One line per outcome on stderr, for whoever started the program from a terminal (and for
// tests of the real program, which cannot read the window).
void ReportToTerminal(const std::string& text) {
  std::fprintf(stderr, "zelkaro: %s\n", text.c_str());
  std::fflush(stderr);
}

const char* CommandToolTip(CommandKind kind) {
  switch (kind) {
    case CommandKind::FlashHex: return "Load an Intel HEX file and flash it (or drop a .hex file on the window)";
    case CommandKind::FlashBin: return "Load a raw binary image and flash it (or drop a .bin file on the window)";
    case CommandKind::Erase: return "Erase the chip";
  }
  return "";
}

constexpr const char* LabelToolTip = "Address of the last byte the programmer did not echo back";

// The memo's lines, for the Log the command writes: the loaders read back the line they extend.
std::vector<std::string> LinesOf(const Log& log) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(log.Count()));
  for (int n = 0; n < log.Count(); ++n) lines.push_back(log.Line(n));
  return lines;
}

}  // namespace

// The window's answers to what the command asks; called on the command's worker, it hands
// each question to the GUI thread and waits there for the user.
class TForm1::Observer : public CommandObserver {
 public:
  explicit Observer(TForm1& form) : form_(form) {}

  std::optional<std::filesystem::path> ChooseFile(const char* pattern) override {
    std::optional<std::filesystem::path> chosen;
    std::exception_ptr error;
    form_.guiCalls_.Run([&] {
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

  bool Confirm(const std::string& question) override {
    bool yes = false;
    std::exception_ptr error;
    form_.guiCalls_.Run([&] {
      try {
        yes = form_.AskQuestion(question);
      } catch (...) {
        error = std::current_exception();
      }
    });
    if (error) std::rethrow_exception(error);
    return yes;
  }

  void Finished(const CommandResult& result) override {
    QMetaObject::invokeMethod(
        &form_, [form = &form_, result] { form->CommandFinished(result); }, Qt::QueuedConnection);
  }

 private:
  TForm1& form_;
};

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), Memo1(new QPlainTextEdit(this)), memoLog_(*Memo1), observer_(std::make_unique<Observer>(*this)) {
  ChooseFile = [this](const char* pattern) { return ShowOpenDialog(running_.value_or(CommandKind::FlashHex), pattern); };
  ShowError = [this](const std::string& message) {
    QMessageBox::critical(this, QStringLiteral("Zelkaro"), Text(message));
  };
  ShowMessage = [this](const std::string& message) {
    QMessageBox::information(this, QStringLiteral("Zelkaro"), Text(message));
  };
  AskQuestion = [this](const std::string& question) {
    return QMessageBox::question(this, QStringLiteral("Zelkaro"), Text(question)) == QMessageBox::Yes;
  };
  CreateControls();
  DescribeControls();
  ConnectHandlers();
  RunGuarded(&TForm1::FormCreate);
}

TForm1::~TForm1() {
  // A worker waiting for an answer gets none; the command then ends as cancelled or stopped.
  guiCalls_.Abandon();
  runner_.Stop();
  runner_.Wait();
}

void TForm1::CreateControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Zelkaro"));
  setFont(PixelFont("MS Sans Serif", 11));
  QPalette buttonFace = palette();
  buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
  setPalette(buttonFace);
  setAutoFillBackground(true);
  // The client area inside a 492 x 298 outer frame.
  resize(484, 271);
  move(205, 129);
  setAcceptDrops(true);

  FlashHex = NewButton(this, "FlashHex", "Flash hex", 16, 232);

  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(16, 16, 449, 209);
  QFont courier = PixelFont("Courier", 11);
  courier.setStyleHint(QFont::TypeWriter);
  courier.setFixedPitch(true);
  Memo1->setFont(courier);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab leaves the memo, as in a classic memo that does not take tabs.
  Memo1->setTabChangesFocus(true);
  QString initial;
  for (const std::string& line : PortSelection::InitialLogLines()) initial += Text(line) + u'\n';
  Memo1->setPlainText(initial);
  // Dumps rewrite lines thousands of times; an undo history of that would only grow.
  Memo1->setUndoRedoEnabled(false);
  // A file dropped on the memo is a file to flash, not text to insert: the window takes it.
  Memo1->setAcceptDrops(false);

  RadioButton1 = NewRadioButton(this, "RadioButton1", "COM1", 336, 240, 73);
  RadioButton2 = NewRadioButton(this, "RadioButton2", "COM2", 392, 240, 57);
  RadioButton2->setChecked(true);  // before the handlers are connected: this is no port test

  Erase = NewButton(this, "Erase", "Erase", 224, 232);
  FlashBin = NewButton(this, "FlashBin", "Flash bin", 120, 232);

  Label1 = new QLabel(QStringLiteral(" "), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(352, 256);
  Label1->adjustSize();

  // The strip under the three buttons is free; Label1 and the port buttons stay clear of it.
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(16, 259, 297, 10);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setFocusPolicy(Qt::NoFocus);
  ProgressBar1->hide();

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  // Any name may be typed; a file that is not there is the loader's error to report.
  OpenDialog1->setFileMode(QFileDialog::AnyFile);
  // The file name field's completer can leave its popup open when the dialog closes; it would
  // then hang over the window while the command runs.
  connect(OpenDialog1, &QDialog::finished, this, [this] {
    for (QCompleter* completer : OpenDialog1->findChildren<QCompleter*>()) completer->popup()->hide();
  });

  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(ProgressIntervalMs);

  setTabOrder(FlashHex, Memo1);
  setTabOrder(Memo1, RadioButton1);
  setTabOrder(RadioButton1, RadioButton2);
  setTabOrder(RadioButton2, Erase);
  setTabOrder(Erase, FlashBin);
}

// Tooltips for the sighted, names and descriptions for screen readers.
void TForm1::DescribeControls() {
  setAccessibleName(QStringLiteral("Zelkaro"));
  setAccessibleDescription(QStringLiteral("Writes a program into the chip through the programmer on a serial port"));
  for (const CommandKind kind : {CommandKind::FlashHex, CommandKind::FlashBin, CommandKind::Erase}) {
    QPushButton* button = ButtonOf(kind);
    button->setToolTip(QString::fromUtf8(CommandToolTip(kind)));
    button->setAccessibleName(QString::fromUtf8(CommandName(kind)));
    button->setAccessibleDescription(QString::fromUtf8(CommandToolTip(kind)));
  }
  Memo1->setAccessibleName(QStringLiteral("Log"));
  Memo1->setAccessibleDescription(
      QStringLiteral("The hex dump of the last file loaded; its second line tells whether the chosen port opened"));
  Label1->setToolTip(QString::fromUtf8(LabelToolTip));
  Label1->setAccessibleName(QStringLiteral("Last failed address"));
  Label1->setAccessibleDescription(QString::fromUtf8(LabelToolTip));
  ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
  ProgressBar1->setAccessibleDescription(QStringLiteral("How far the running command has got"));
  DescribePorts();
}

// The devices behind COM1 and COM2 can change with the environment; named as they are now.
void TForm1::DescribePorts() {
  for (const int port : {1, 2}) {
    QRadioButton* radio = port == 1 ? RadioButton1 : RadioButton2;
    const std::string name = port == 1 ? "COM1" : "COM2";
    const std::string device = DevicePathForPort(name.c_str());
    const std::string& failure = portFailure_[port - 1];
    const std::string why = failure.empty() ? "" : "; it did not open at its last test: " + failure;
    radio->setToolTip(Text(name + " is " + device + why));
    radio->setAccessibleName(Text(name));
    radio->setAccessibleDescription(Text("Send the commands to " + name + ", the device " + device + why));
  }
}

void TForm1::ConnectHandlers() {
  // toggled(true) is every change to checked: a click, the keyboard, or setChecked. A click on
  // the button that is already checked toggles nothing.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) RunGuarded(&TForm1::RadioButton1Click);
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) RunGuarded(&TForm1::RadioButton2Click);
  });
  connect(Erase, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::EraseClick); });
  connect(FlashHex, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::FlashHexClick); });
  connect(FlashBin, &QPushButton::clicked, this, [this] { RunGuarded(&TForm1::FlashBinClick); });
  connect(progressTimer_, &QTimer::timeout, this, &TForm1::ShowProgress);
}

void TForm1::RunGuarded(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
    memoLog_.Flush();
  } catch (const std::exception& error) {
    memoLog_.Flush();
    ReportToTerminal("error: " + EscapeControls(error.what()));
    ShowError(EscapeControls(error.what()));
  } catch (...) {
    memoLog_.Flush();
    ReportToTerminal("error: unknown error");
    ShowError("Unknown error");
  }
}

void TForm1::FormCreate() {
  if (!PortSelection::Com2OpensAtStart()) {
    portFailure_[1] = SerialLink::PortOpenFailure();
    DescribePorts();
    RadioButton1->setChecked(true);
  }
  SerialLink::ClockStart();
}

void TForm1::RadioButton1Click() { TestAndSelectPort(1); }

void TForm1::RadioButton2Click() { TestAndSelectPort(2); }

// Selects the port if it opens, and otherwise falls back to the other one without testing it.
void TForm1::TestAndSelectPort(int port) {
  SelectedPort = PortSelection::TestAndSelectPort(port, memoLog_);
  // The status line's words are fixed; the port button's tooltip says why.
  portFailure_[port - 1] = SelectedPort == port ? std::string() : SerialLink::PortOpenFailure();
  DescribePorts();
}

const char* TForm1::SelectedPortMode() const { return PortSelection::PortMode(SelectedPort); }

QPushButton* TForm1::ButtonOf(CommandKind kind) const {
  switch (kind) {
    case CommandKind::FlashHex: return FlashHex;
    case CommandKind::FlashBin: return FlashBin;
    case CommandKind::Erase: return Erase;
  }
  return Erase;
}

void TForm1::EraseClick() { CommandButtonClicked(CommandKind::Erase); }

void TForm1::FlashHexClick() { CommandButtonClicked(CommandKind::FlashHex); }

void TForm1::FlashBinClick() { CommandButtonClicked(CommandKind::FlashBin); }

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
  button->setToolTip(Text(std::string("Stop ") + CommandName(kind) + " (Esc)"));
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
  setWindowTitle(Text(WindowTitle(running_, progress)));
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
  Label1->setToolTip(Text(tip));
  Label1->setAccessibleDescription(Text(tip));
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

std::optional<std::filesystem::path> TForm1::ShowOpenDialog(CommandKind kind, const char* pattern) {
  const QString own = kind == CommandKind::FlashHex ? QStringLiteral("Intel HEX files (*.hex)")
                                                    : QStringLiteral("Binary images (*.bin)");
  const QStringList filters{own, QStringLiteral("All files (*)")};
  OpenDialog1->setNameFilters(filters);
  OpenDialog1->selectNameFilter(own);
  OpenDialog1->setDirectory(LastFolder(kind));
  OpenDialog1->selectFile(QString::fromUtf8(pattern));
  for (;;) {
    if (OpenDialog1->exec() != QDialog::Accepted) return std::nullopt;
    const QString file = OpenDialog1->selectedFiles().value(0);
    if (file.isEmpty()) return std::nullopt;
    // A typed wildcard name (Enter on the pattern itself, say) filters the list, as file
    // dialogs usually do, instead of being taken for a file that cannot be opened.
    const QString name = QFileInfo(file).fileName();
    const bool wildcard = name.contains(u'*') || name.contains(u'?');
    if (!wildcard || QFileInfo::exists(file))
      return std::filesystem::path(QFile::encodeName(file).toStdString());
    if (name == QString::fromUtf8(pattern)) {
      OpenDialog1->selectNameFilter(own);
    } else {
      OpenDialog1->setNameFilters(QStringList{name} + filters);
      OpenDialog1->selectNameFilter(name);
    }
    OpenDialog1->selectFile(name);
  }
}

void TForm1::ShowFailedAddress(const std::string& caption) {
  Label1->setText(Text(caption));
  Label1->adjustSize();
}
