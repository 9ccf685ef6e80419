// The main window: the Log, the three commands, the choice of port and the failed-address label.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QStringList>
#include <QWidget>

#include "memo_log.h"
#include "programming/command.h"

class QFileDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TForm1 : public QWidget
{
  Q_OBJECT

 public:
  // Builds the controls and runs FormCreate, which probes the ports.
  explicit TForm1(QWidget* parent = nullptr);

  // Which port the commands open: 1 or 2. Written only by the two port handlers.
  int SelectedPort = 2;

  // Seams for tests; by default the file dialog and the standard error box.
  std::function<std::optional<std::filesystem::path>(const char* pattern)> ChooseFile;
  std::function<void(const std::string& message)> ShowError;
  // A yes/no question; true for yes.
  std::function<bool(const std::string& question)> AskQuestion;

  Log& Memo1Log() { return memoLog_; }

  QPushButton* FlashHex;
  QPlainTextEdit* Memo1;  // created first: memoLog_ wraps it
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QPushButton* Erase;
  QPushButton* FlashBin;
  QLabel* Label1;
  QFileDialog* OpenDialog1;

 private:
  void CreateControls();
  void ConnectHandlers();

  void FormCreate();
  void RadioButton1Click();
  void RadioButton2Click();
  void TestAndSelectPort(int port);
  void EraseClick();
  void FlashHexClick();
  void FlashBinClick();

  const char* SelectedPortMode() const;
  void RunCommandNow(CommandKind kind);
  std::optional<std::filesystem::path> ShowOpenDialog(const char* pattern);
  void ShowFailedAddress(const std::string& caption);
  // Every handler runs inside this: an exception ends the handler and goes to ShowError,
  // so none ever reaches Qt's event loop.
  void RunGuarded(void (TForm1::*handler)());

  MemoLog memoLog_;
  QStringList defaultNameFilters_;  // what the dialog lists when no pattern was typed
};
