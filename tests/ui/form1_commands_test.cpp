// The command buttons: which port they use, the file chooser they ask, and the error box that
// ends a handler while the window goes on.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "form1.h"
#include "qt_application.h"
#include "serial/serial_link.h"
#include "dialog_steps.h"
#include "test_window.h"

namespace {

// Drives the command buttons of a window against test ports and checks the bytes at the far end,
// the memo text and the recorded errors. TestPorts is created before the window in these tests,
// because the window probes the ports while it is constructed and picks its port from the result.
// Most checks read their result straight after a click, so the click has to wait until the command
// is over. The later tests leave ChooseFile as the form set it, so the real dialog opens; its
// steps are queued before the click that needs them.
constexpr std::uint8_t EraseByte = 0xFF;

void ClickButton(TForm1& form, const char* name) { ClickAndWait(form, name); }

// ---- Erase goes to SelectedPort, which may differ from the checked button ----

struct EraseCase {
  const char* name;
  bool com1Present;
  bool com2Present;
  // Object names of buttons pressed before Erase. An empty list tests the selection that the
  // start-up probe left behind.
  std::vector<const char*> clicks;
  // Must be 1 or 2; the test derives the port that has to stay silent from it.
  int receivingPort;
};
void PrintTo(const EraseCase& c, std::ostream* os) { *os << c.name; }

class EraseTarget : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseTarget, SendsTheEraseByteToTheSelectedPort) {
  const EraseCase& c = GetParam();
  TestPorts ports(c.com1Present, c.com2Present);
  RecordingWindow window;
  for (const char* click : c.clicks) ClickButton(window.form, click);

  ClickButton(window.form, "Erase");

  // With receivingPort 2 this gives 1. Checking both peers also catches an erase byte that was
  // sent to both ports.
  const int otherPort = c.receivingPort == 1 ? 2 : 1;
  // The braces make a vector of one element, 0xFF, so a repeated or additional byte fails the
  // comparison. With parentheses it would be 255 zero bytes.
  EXPECT_EQ(ports.Peer(c.receivingPort).Receive(1000), std::vector<std::uint8_t>{EraseByte});
  EXPECT_TRUE(ports.Peer(otherPort).Receive(0).empty());
  // The command has to close the port again, as the handle is shared by the commands and the port
  // tests.
  EXPECT_EQ(SerialLink::PortHandle, nullptr);
  EXPECT_TRUE(window.errors.empty());
}

// The start-up probe prefers COM2, so the first case sends there without a click. With COM2 absent
// the probe settles on COM1, and Erase follows it although no radio button was clicked.
INSTANTIATE_TEST_SUITE_P(
    Cases, EraseTarget,
    ::testing::Values(EraseCase{"Com2AtStart", true, true, {}, 2},
                      EraseCase{"Com1AfterFailedProbe", true, false, {}, 1},
                      EraseCase{"Com1Clicked", true, true, {"RadioButton1"}, 1},
                      // "COM1" is shown checked, but its test failed: the commands stay on COM2.
                      EraseCase{"Com2AfterFailedCom1Test", false, true, {"RadioButton1"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the flash buttons ask for their file ----

struct FlashCase {
  // Object name of the button, which also serves as the name of the test instance.
  const char* button;
  const char* pattern;
};
void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.button; }

class FlashChooser : public ::testing::TestWithParam<FlashCase> {};

TEST_P(FlashChooser, AsksForItsPatternAndCancelChangesNothing) {
  const FlashCase& c = GetParam();
  TestPorts ports(true, true);
  RecordingWindow window;
  std::vector<std::string> asked;
  // Stands in for the dialog; returning nullopt is how a chooser reports a cancel. It holds a
  // reference to asked, which is destroyed before the window, so the command must not outlive the
  // click.
  window.form.ChooseFile = [&](const char* pattern) -> std::optional<std::filesystem::path> {
    asked.emplace_back(pattern);
    return std::nullopt;
  };
  auto* memo = Child<QPlainTextEdit>(window.form, "Memo1");
  const QString before = memo->toPlainText();

  ClickButton(window.form, c.button);

  // Comparing the whole list also proves that the chooser was asked once, not twice.
  EXPECT_EQ(asked, std::vector<std::string>{c.pattern});
  // COM2 is the port to watch: both ports are present, so the probe selected it.
  EXPECT_TRUE(ports.Peer(2).Receive(0).empty()) << "no erase after a cancelled dialog";
  EXPECT_EQ(memo->toPlainText(), before);
  // One space is the label's text at start-up, so the cancelled command left no count or result in
  // it.
  EXPECT_EQ(Child<QLabel>(window.form, "Label1")->text(), " ");
  EXPECT_TRUE(window.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Buttons, FlashChooser,
                         ::testing::Values(FlashCase{"FlashHex", "*.hex"}, FlashCase{"FlashBin", "*.bin"}),
                         [](const auto& info) { return std::string(info.param.button); });

// ---- the standard error box ----

struct ErrorCase {
  const char* name;
  const char* button;
  // Given the folder of missing files, what the chooser does.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& dir)> choose;
  // A part is enough, since the full message may hold the path of a temporary folder that differs
  // between runs.
  const char* expected;  // part of the message
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ErrorBox : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorBox, ShowsTheErrorAndTheWindowGoesOn) {
  const ErrorCase& c = GetParam();
  TestPorts ports(true, true);
  RecordingWindow window;
  // The folder is passed at the time of the call because the case table is built before this
  // test's TestPorts exists. The pattern is ignored, as FlashChooser covers it.
  window.form.ChooseFile = [&](const char*) { return c.choose(ports.Dir().Path()); };
  auto* memo = Child<QPlainTextEdit>(window.form, "Memo1");
  const QString before = memo->toPlainText();

  ClickButton(window.form, c.button);

  // Stops the test here if nothing was recorded, because front() on an empty vector is undefined.
  ASSERT_EQ(window.errors.size(), 1u);
  EXPECT_NE(window.errors.front().find(c.expected), std::string::npos) << window.errors.front();
  EXPECT_EQ(memo->toPlainText(), before) << "nothing was loaded";

  // The handler ended; the window still takes the next command.
  ClickButton(window.form, "RadioButton1");
  EXPECT_EQ(window.form.Memo1Log().Line(1), "COM1 geöffnet");
  EXPECT_EQ(window.errors.size(), 1u);
}

// Two cases fail in the loader on a file that was never created. The other two throw from the
// chooser itself, once a standard exception whose text must be shown and once an int, which has no
// text and needs the generic message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBox,
    ::testing::Values(
        ErrorCase{"MissingHexFile", "FlashHex",
                  [](const std::filesystem::path& dir) { return dir / "missing.hex"; }, "missing.hex"},
        ErrorCase{"MissingBinFile", "FlashBin",
                  [](const std::filesystem::path& dir) { return dir / "missing.bin"; }, "missing.bin"},
        ErrorCase{"StandardException", "FlashHex",
                  [](const std::filesystem::path&) -> std::optional<std::filesystem::path> {
                    throw std::runtime_error("the chooser broke");
                  },
                  "the chooser broke"},
        ErrorCase{"AnythingElseThrown", "FlashBin",
                  [](const std::filesystem::path&) -> std::optional<std::filesystem::path> { throw 42; },
                  "Unknown error"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the real file dialog behind the chooser ----

TEST(OpenDialog, OpensWithThePatternAndCancelShowsNothing) {
  TestPorts ports(true, true);
  RecordingWindow window;
  QString field;
  // The step has to be queued before the click, because the click does not return until the
  // command, and with it the dialog, has ended.
  WhenDialogShows(window.form, {[&](QFileDialog& dialog) {
                    // If the field is not found, the string stays empty and the comparison below
                    // fails instead of a null pointer being used.
                    if (QLineEdit* name = FileNameField(dialog)) field = name->text();
                    dialog.reject();
                  }});

  ClickButton(window.form, "FlashBin");

  EXPECT_EQ(field, "*.bin");
  EXPECT_TRUE(window.errors.empty());
  EXPECT_TRUE(ports.Peer(2).Receive(0).empty());
}

TEST(OpenDialog, TheTypedNameReachesTheLoader) {
  TestPorts ports(true, true);
  RecordingWindow window;
  // The file is never created. The loader's error then names it, which proves the typed path
  // arrived without needing a complete flash.
  const QString missing = QString::fromStdString((ports.Dir().Path() / "blink.hex").string());
  QString field;
  // The step first stores what the field held on opening, then types the path over it.
  WhenDialogShows(window.form, {TypeAndEnter(&field, missing)});

  ClickButton(window.form, "FlashHex");

  EXPECT_EQ(field, "*.hex");
  ASSERT_EQ(window.errors.size(), 1u);
  EXPECT_NE(window.errors.front().find("blink.hex"), std::string::npos) << window.errors.front();
}

TEST(OpenDialog, EnterOnThePatternFiltersTheListInsteadOfOpeningIt) {
  TestPorts ports(true, true);
  RecordingWindow window;
  const QString missing = QString::fromStdString((ports.Dir().Path() / "blink.bin").string());
  QString first, second, filterShown;
  // Two steps for one command: Enter on the untouched pattern must leave the dialog asking, so the
  // second step finds it still waiting.
  WhenDialogShows(window.form, {TypeAndEnter(&first, QString()), [&](QFileDialog& dialog) {
                                  filterShown = dialog.selectedNameFilter();
                                  // TypeAndEnter returns a callable that is run here at once. The
                                  // filter is read before it, since entering a file name ends the
                                  // dialog.
                                  TypeAndEnter(&second, missing)(dialog);
                                }});

  ClickButton(window.form, "FlashBin");

  EXPECT_EQ(first, "*.bin");
  EXPECT_EQ(filterShown, "Binary images (*.bin)");
  EXPECT_EQ(second, "*.bin");
  ASSERT_EQ(window.errors.size(), 1u) << "the pattern itself was never taken for a file";
  EXPECT_NE(window.errors.front().find("blink.bin"), std::string::npos) << window.errors.front();
}

TEST(OpenDialog, AnotherTypedWildcardBecomesTheFilterUntilTheNextCommand) {
  TestPorts ports(true, true);
  RecordingWindow window;
  QString seen;
  QStringList filtersShown, filtersNextTime;
  WhenDialogShows(window.form, {TypeAndEnter(&seen, "*.ihx"), [&](QFileDialog& dialog) {
                                  filtersShown = dialog.nameFilters();
                                  dialog.reject();
                                }});
  ClickButton(window.form, "FlashHex");
  // The typed wildcard is put in front of the two standing filters. The extra parentheses keep the
  // commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(filtersShown, (QStringList{"*.ihx", "Intel HEX files (*.hex *.ihx)", "All files (*)"}));

  // The second command needs its own step, and its list must show that the wildcard added in the
  // first did not stay.
  WhenDialogShows(window.form, {[&](QFileDialog& dialog) {
                    filtersNextTime = dialog.nameFilters();
                    dialog.reject();
                  }});
  ClickButton(window.form, "FlashHex");
  EXPECT_EQ(filtersNextTime, (QStringList{"Intel HEX files (*.hex *.ihx)", "All files (*)"}));
  EXPECT_TRUE(window.errors.empty());
}

}  // namespace
