#include "form1.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "programming/command_texts.h"
#include "programming/flashing.h"
#include "serial/serial_link.h"

namespace {

constexpr int StatusLine = 1;
constexpr int InitialEmptyLines = 147;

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

// One line per outcome on stderr, for whoever started the program from a terminal (and for
// tests of the real program, which cannot read the window).
void ReportToTerminal(const std::string& text) {
  std::fprintf(stderr, "zelkaro: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), Memo1(new QPlainTextEdit(this)), memoLog_(*Memo1) {
  ChooseFile = [this](const char* pattern) { return ShowOpenDialog(pattern); };
  ShowError = [this](const std::string& message) {
    QMessageBox::critical(this, QStringLiteral("Zelkaro"), QString::fromStdString(message));
  };
  AskQuestion = [this](const std::string& question) {
    return QMessageBox::question(this, QStringLiteral("Zelkaro"), QString::fromStdString(question)) ==
           QMessageBox::Yes;
  };
  CreateControls();
  ConnectHandlers();
  RunGuarded(&TForm1::FormCreate);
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
  QString initial = QStringLiteral("Download ...\n");
  initial.append(QString(InitialEmptyLines, u'\n'));
  Memo1->setPlainText(initial);
  // Dumps rewrite lines thousands of times; an undo history of that would only grow.
  Memo1->setUndoRedoEnabled(false);

  RadioButton1 = NewRadioButton(this, "RadioButton1", "COM1", 336, 240, 73);
  RadioButton2 = NewRadioButton(this, "RadioButton2", "COM2", 392, 240, 57);
  RadioButton2->setChecked(true);  // before the handlers are connected: this is no port test

  Erase = NewButton(this, "Erase", "Erase", 224, 232);
  FlashBin = NewButton(this, "FlashBin", "Flash bin", 120, 232);

  Label1 = new QLabel(QStringLiteral(" "), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->move(352, 256);
  Label1->adjustSize();

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  // Any name may be typed; a file that is not there is the loader's error to report.
  OpenDialog1->setFileMode(QFileDialog::AnyFile);
  defaultNameFilters_ = OpenDialog1->nameFilters();
  // The file name field's completer can leave its popup open when the dialog closes; it would
  // then hang over the window while the command runs.
  connect(OpenDialog1, &QDialog::finished, this, [this] {
    for (QCompleter* completer : OpenDialog1->findChildren<QCompleter*>()) completer->popup()->hide();
  });

  setTabOrder(FlashHex, Memo1);
  setTabOrder(Memo1, RadioButton1);
  setTabOrder(RadioButton1, RadioButton2);
  setTabOrder(RadioButton2, Erase);
  setTabOrder(Erase, FlashBin);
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
}

void TForm1::RunGuarded(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
    memoLog_.Flush();
  } catch (const std::exception& error) {
    memoLog_.Flush();
    ReportToTerminal(std::string("error: ") + error.what());
    ShowError(error.what());
  } catch (...) {
    memoLog_.Flush();
    ReportToTerminal("error: unknown error");
    ShowError("Unknown error");
  }
}

void TForm1::FormCreate() {
  if (!SerialLink::PortOpen(SerialLink::Com2Mode)) RadioButton1->setChecked(true);
  SerialLink::PortClose();
  SerialLink::ClockStart();
}

void TForm1::RadioButton1Click() { TestAndSelectPort(1); }

void TForm1::RadioButton2Click() { TestAndSelectPort(2); }

// Selects the port if it opens, and otherwise falls back to the other one without testing it.
void TForm1::TestAndSelectPort(int port) {
  const std::string name = port == 1 ? "COM1" : "COM2";
  SelectedPort = port;
  const SerialLink::PortSession session(port == 1 ? SerialLink::Com1Mode : SerialLink::Com2Mode);
  if (session.Opened) {
    memoLog_.SetLine(StatusLine, name + " geöffnet");
  } else {
    SelectedPort = port == 1 ? 2 : 1;
    memoLog_.SetLine(StatusLine, name + " nicht bereit");
  }
}

const char* TForm1::SelectedPortMode() const {
  return SelectedPort == 1 ? SerialLink::Com1Mode : SerialLink::Com2Mode;
}

void TForm1::EraseClick() { RunCommandNow(CommandKind::Erase); }

void TForm1::FlashHexClick() { RunCommandNow(CommandKind::FlashHex); }

void TForm1::FlashBinClick() { RunCommandNow(CommandKind::FlashBin); }

namespace {

// The window's answers to what a command asks.
class WindowObserver : public CommandObserver {
 public:
  explicit WindowObserver(TForm1& form) : form_(form) {}
  std::optional<std::filesystem::path> ChooseFile(const char* pattern) override { return form_.ChooseFile(pattern); }
  bool Confirm(const std::string& question) override { return form_.AskQuestion(question); }
  void Finished(const CommandResult&) override {}

 private:
  TForm1& form_;
};

}  // namespace

void TForm1::RunCommandNow(CommandKind kind) {
  WindowObserver observer(*this);
  CommandRequest request;
  request.Kind = kind;
  request.PortMode = SelectedPortMode();
  request.DumpLog = &memoLog_;
  const CommandResult result = RunCommand(request, observer);
  memoLog_.Flush();
  if (const auto caption = LabelCaption(result)) ShowFailedAddress(*caption);
  ReportToTerminal(ReportLine(result));
  if (result.Outcome == CommandOutcome::Refused || result.Outcome == CommandOutcome::Failed)
    ShowError(EscapeControls(result.Error));
}

std::optional<std::filesystem::path> TForm1::ShowOpenDialog(const char* pattern) {
  OpenDialog1->setNameFilters(defaultNameFilters_);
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
    OpenDialog1->setNameFilter(name);
    OpenDialog1->selectFile(name);
  }
}

void TForm1::ShowFailedAddress(const std::string& caption) {
  Label1->setText(QString::fromStdString(caption));
  Label1->adjustSize();
}
