#include "form1.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>

#include "last_folders.h"
#include "programming/command_table.h"
#include "programming/command_texts.h"
#include "programming/control_hints.h"
#include "programming/port_selection.h"
#include "programming/stop_signals.h"
#include "window/access_keys.h"
#include "window/port_button_layout.h"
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

TForm1::TForm1(QWidget* parent, PortLister listPorts)
    : QWidget(parent), Memo1(new QPlainTextEdit(this)), listPorts_(std::move(listPorts)), memoLog_(*Memo1) {
  ChooseFile = [this](const char* pattern) {
    return ShowOpenDialog(controller_.RunningCommand().value_or(CommandKind::FlashHex), pattern);
  };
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
  controller_.Created();
}

TForm1::~TForm1() { controller_.Shutdown(); }

void TForm1::CreateControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Zelkaro"));
  setFont(PixelFont("MS Sans Serif", 11));
  QPalette buttonFace = palette();
  buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
  setPalette(buttonFace);
  setAutoFillBackground(true);
  // The client area inside a 492 x 298 outer frame. Fixed, as the controls keep their places:
  // no sizing and no maximize button.
  setFixedSize(484, 271);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  move(205, 129);
  setAcceptDrops(true);

  FlashHex = NewButton(this, "FlashHex", CommandCaption(CommandKind::FlashHex).c_str(), 16, 232);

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

  for (const int port : {1, 2}) {
    const PortButtonPlace& place = PortButtonPlaceOf(port);
    (port == 1 ? RadioButton1 : RadioButton2) = NewRadioButton(this, port == 1 ? "RadioButton1" : "RadioButton2",
                                                             port == 1 ? "COM1" : "COM2", place.Left, place.Top,
                                                             place.Width);
  }
  RadioButton2->setChecked(true);  // before the handlers are connected: this is no port test

  Erase = NewButton(this, "Erase", CommandCaption(CommandKind::Erase).c_str(), 224, 232);
  FlashBin = NewButton(this, "FlashBin", CommandCaption(CommandKind::FlashBin).c_str(), 120, 232);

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
  for (const CommandKind kind : AllCommands()) ShowCommandButton(kind, Utf8(CommandCaption(kind)), CommandHint(kind), true);
  Memo1->setAccessibleName(QStringLiteral("Log"));
  Memo1->setAccessibleDescription(
      QStringLiteral("The hex dump of the last file loaded; its second line tells whether the chosen port opened"));
  Label1->setToolTip(QString::fromUtf8(FailedAddressHint));
  Label1->setAccessibleName(Utf8(FailedAddressName(Label1->text().toStdString())));
  Label1->setAccessibleDescription(QString::fromUtf8(FailedAddressHint));
  ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
  ProgressBar1->setAccessibleDescription(QStringLiteral("How far the running command has got"));
  for (QRadioButton* radio : {RadioButton1, RadioButton2}) radio->setAccessibleName(radio->text());
}

void TForm1::ConnectHandlers() {
  connect(AboutAction, &QAction::triggered, this, [this] { controller_.AboutClicked(); });
  // toggled(true) is every change to checked: a click, the keyboard, or setChecked. A click on
  // the button that is already checked toggles nothing.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) controller_.PortClicked(1);
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked) controller_.PortClicked(2);
  });
  // A right click or the menu key on a port button points it at another port.
  for (const int port : {1, 2}) {
    QRadioButton* radio = PortButton(port);
    radio->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(radio, &QWidget::customContextMenuRequested, this,
            [this, port, radio](const QPoint& pos) { ShowPortMenu(port, radio->mapToGlobal(pos)); });
  }
  for (const CommandKind kind : AllCommands())
    connect(ButtonOf(kind), &QPushButton::clicked, this, [this, kind] { controller_.CommandClicked(kind); });
  // Alt+1 and Alt+2 check a port button as a click does (a caption's letter would change with
  // the port it names).
  for (const int port : {1, 2}) {
    auto* key = new QShortcut(QKeySequence(QStringLiteral("Alt+%1").arg(QChar(PortAccessKey(port)))), this);
    connect(key, &QShortcut::activated, this, [this, port] {
      QRadioButton* radio = PortButton(port);
      if (!radio->isEnabled()) return;
      radio->setFocus(Qt::ShortcutFocusReason);
      radio->setChecked(true);
    });
  }
  connect(progressTimer_, &QTimer::timeout, this, [this] { controller_.RepaintTick(); });
}

QPushButton* TForm1::ButtonOf(CommandKind kind) const {
  switch (kind) {
    case CommandKind::FlashHex: return FlashHex;
    case CommandKind::FlashBin: return FlashBin;
    case CommandKind::Erase: return Erase;
  }
  return Erase;
}

void TForm1::ShowPortMenu(int port, const QPoint& pos) {
  const std::vector<PortMenuEntry> entries = controller_.PortMenu(port);
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("PortMenu%1").arg(port));
  auto* oneOf = new QActionGroup(&menu);  // a button stands for one port: shown as radio items
  for (const PortMenuEntry& entry : entries) {
    QAction* action = menu.addAction(Utf8(entry.Text));
    action->setCheckable(true);
    action->setChecked(entry.Checked);
    oneOf->addAction(action);
  }
  const QList<QAction*> actions = menu.actions();
  const qsizetype chosen = actions.indexOf(menu.exec(pos));
  if (chosen >= 0) controller_.PortChosen(port, entries[static_cast<std::size_t>(chosen)].Identity);
}

QFileDialog& TForm1::FileDialog() {
  if (OpenDialog1 != nullptr) return *OpenDialog1;
  // Its model may start a thread: it inherits the stop signals blocked.
  const StopSignalsBlocked blocked;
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
  return *OpenDialog1;
}

std::optional<std::filesystem::path> TForm1::ShowOpenDialog(CommandKind kind, const char* pattern) {
  const CommandFacts& facts = FactsOf(kind);
  const QString own = Utf8(std::string(facts.FilterName) + " (" + FilterPatterns(kind, ' ') + ")");
  const QStringList filters{own, QStringLiteral("All files (*)")};
  QFileDialog& dialog = FileDialog();
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(own);
  dialog.setDirectory(LastFolder(kind));
  dialog.selectFile(QString::fromUtf8(pattern));
  for (;;) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QString file = dialog.selectedFiles().value(0);
    if (file.isEmpty()) return std::nullopt;
    // A typed wildcard name (Enter on the pattern itself, say) filters the list, as file
    // dialogs usually do, instead of being taken for a file that cannot be opened.
    const QString name = QFileInfo(file).fileName();
    const bool wildcard = name.contains(u'*') || name.contains(u'?');
    if (!wildcard || QFileInfo::exists(file))
      return std::filesystem::path(QFile::encodeName(file).toStdString());
    if (name == QString::fromUtf8(pattern)) {
      dialog.selectNameFilter(own);
    } else {
      dialog.setNameFilters(QStringList{name} + filters);
      dialog.selectNameFilter(name);
    }
    dialog.selectFile(name);
  }
}
