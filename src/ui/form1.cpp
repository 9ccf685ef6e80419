#include "form1.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "form1_observer.h"
#include "last_folders.h"
#include "platform/win_serial.h"
#include "programming/command_texts.h"
#include "programming/control_hints.h"
#include "programming/live_log.h"
#include "programming/port_selection.h"
#include "serial/serial_link.h"
#include "window_texts.h"

namespace {

// About 30 repaints a second: the dump grows visibly without the memo's layout costing much.
constexpr int ProgressIntervalMs = 33;

QFont PixelFont(const char* family, int pixels) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  return font;
}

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

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), Memo1(new QPlainTextEdit(this)), memoLog_(*Memo1), observer_(std::make_unique<Observer>(*this)) {
  ChooseFile = [this](const char* pattern) { return ShowOpenDialog(session_.Running().value_or(CommandKind::FlashHex), pattern); };
  ShowError = [this](const std::string& message) {
    QMessageBox::critical(this, QStringLiteral("Zelkaro"), Utf8(message));
  };
  ShowMessage = [this](const std::string& message) {
    QMessageBox::information(this, QStringLiteral("Zelkaro"), Utf8(message));
  };
  AskQuestion = [this](const std::string& question) {
    return QMessageBox::question(this, QStringLiteral("Zelkaro"), Utf8(question)) == QMessageBox::Yes;
  };
  guiCalls_ = new GuiCalls(this);
  CreateControls();
  DescribeControls();
  ConnectHandlers();
  RunGuarded(&TForm1::FormCreate);
}

TForm1::~TForm1() {
  // A worker waiting for an answer gets none; the command then ends as cancelled or stopped.
  guiCalls_->Abandon();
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
  for (const std::string& line : PortSelection::InitialLogLines()) initial += Utf8(line) + u'\n';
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

  // The title bar's menu belongs to the window manager here: the About entry is in the window's
  // own context menu, a right click beside the controls.
  AboutAction = new QAction(QStringLiteral("About Zelkaro"), this);
  addAction(AboutAction);
  setContextMenuPolicy(Qt::ActionsContextMenu);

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
    button->setToolTip(QString::fromUtf8(CommandHint(kind)));
    button->setAccessibleName(QString::fromUtf8(CommandName(kind)));
    button->setAccessibleDescription(QString::fromUtf8(CommandHint(kind)));
  }
  Memo1->setAccessibleName(QStringLiteral("Log"));
  Memo1->setAccessibleDescription(
      QStringLiteral("The hex dump of the last file loaded; its second line tells whether the chosen port opened"));
  Label1->setToolTip(QString::fromUtf8(FailedAddressHint));
  Label1->setAccessibleName(QStringLiteral("Last failed address"));
  Label1->setAccessibleDescription(QString::fromUtf8(FailedAddressHint));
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
    radio->setToolTip(Utf8(name + " is " + device + why));
    radio->setAccessibleName(Utf8(name));
    radio->setAccessibleDescription(Utf8("Send the commands to " + name + ", the device " + device + why));
  }
}

void TForm1::ConnectHandlers() {
  connect(AboutAction, &QAction::triggered, this, [this] { ShowMessage(AboutText()); });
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
  Label1->setText(Utf8(caption));
  Label1->adjustSize();
}
