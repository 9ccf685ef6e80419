// The window's comforts: each flash command's dialog opens where it last loaded (also after a
// restart) with its own filter first, every control has a tooltip and an accessible name and
// description, and a file dropped on the window is flashed as if chosen in the dialog.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "dialog_steps.h"
#include "drop_refusals.h"
#include "form1.h"
#include "hex_producers.h"
#include "programmer_sim.h"
#include "qt_application.h"
#include "test_window.h"
#include "zelkaro/version.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Goes through UTF-8, so a path with non-ASCII characters survives as long as the file system's
// names are UTF-8. The same conversion makes the text typed into a dialog and the folder names
// compared with it, so both sides agree.
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Settings and home in a fresh folder, a programmer on COM2, a folder of firmware.
class Comforts : public ::testing::Test {
 protected:
  // The body runs after all members are built, so the folders, the environment variables and the
  // simulator are already in place. No window is a member: each test builds its own later, and can
  // build a second one to stand for a restart.
  Comforts() {
    fs::create_directories(home);
    fs::create_directories(firmware);
    // QSettings applies a new path only to objects created afterwards, so this has to come before
    // any window. Each test gets its own folder and so starts with nothing remembered.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Q(dir.Path() / "settings"));
  }

  // Filled through a pointer while the dialog is open, so it must outlive the queued step. If the
  // dialog never shows, the strings stay empty and the comparisons after it fail.
  struct DialogSeen {
    QString folder;
    QString field;
    QStringList filters;
    QString filter;
  };
  // What the dialog shows when it opens; then it is answered with the file, or cancelled.
  DialogStep Look(DialogSeen* seen, std::optional<fs::path> answer) {
    // The answer is copied into the step because the step runs later, during the click, when Look
    // has long returned.
    return [seen, answer](QFileDialog& dialog) {
      seen->folder = dialog.directory().absolutePath();
      seen->filters = dialog.nameFilters();
      seen->filter = dialog.selectedNameFilter();
      // TypeAndEnter only makes another step, so it is called here at once on the same dialog. It
      // gets the address of the field text because typing the path replaces what the field held on
      // opening.
      if (answer) return TypeAndEnter(&seen->field, Q(*answer))(dialog);
      // With no file to type, the field is read here, before the dialog is cancelled. A dialog
      // without such a field leaves the text empty.
      if (QLineEdit* field = FileNameField(dialog)) seen->field = field->text();
      dialog.reject();
    };
  }

  // The order of the members matters: the folder is declared before the paths and variables made
  // from it, and the simulator before the variable that holds its path. Destruction runs the other
  // way, so the folder goes last.
  TempDir dir;
  fs::path home = dir.Path() / "home";
  fs::path firmware = dir.Path() / "firmware";
  ScopedEnv homeEnv{"HOME", home.string()};
  ProgrammerSim sim{SimOptions{.Baud = 0}};
  // Nothing creates this path, so COM1 cannot open. COM2 leads to the simulator.
  ScopedEnv com1{"ZELKARO_COM1", (dir.Path() / "missing").string()};
  ScopedEnv com2{"ZELKARO_COM2", sim.SlavePath()};
};

// Two windows share one settings folder. The first is destroyed at the end of the inner block,
// before the second is built, so the folder must be remembered outside the window.
TEST_F(Comforts, EachFlashCommandsDialogOpensWhereItLastLoadedAlsoAfterARestart) {
  const Bytes image{0x11, 0x22, 0x33};
  const fs::path hex = firmware / "blink.hex";
  // The three bytes are not checked on the wire here. They only have to make a file that loads and
  // flashes, as this test asks for a folder to be remembered after a successful load.
  hex_producers::WriteAll(firmware / "blink.src", std::string(image.begin(), image.end()));
  hex_producers::SrecCatBinaryToIntel(firmware / "blink.src", hex, 16, hex_producers::LineEnd::Lf);

  DialogSeen first, again, bin, afterRestart;
  {
    RecordingWindow window;
    // The step is queued before the click, since the dialog opens and has to be answered while
    // ClickAndWait is still waiting.
    WhenDialogShows(window.form, {Look(&first, hex)});
    ClickAndWait(window.form, "FlashHex");
    // The text after the assertion is evaluated only when it fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(window.errors.empty()) << window.errors.front();
    ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));

    WhenDialogShows(window.form, {Look(&again, std::nullopt)});
    ClickAndWait(window.form, "FlashHex");
    // Asked in the same window right after a hex file was loaded from the firmware folder: one
    // folder shared by both commands would show up here as firmware instead of home.
    WhenDialogShows(window.form, {Look(&bin, std::nullopt)});
    ClickAndWait(window.form, "FlashBin");
  }
  RecordingWindow restarted;
  WhenDialogShows(restarted.form, {Look(&afterRestart, std::nullopt)});
  ClickAndWait(restarted.form, "FlashHex");

  EXPECT_EQ(first.folder, Q(home)) << "the home folder the first time";
  EXPECT_EQ(again.folder, Q(firmware));
  EXPECT_EQ(bin.folder, Q(home)) << "Flash bin keeps its own folder";
  EXPECT_EQ(afterRestart.folder, Q(firmware));

  // The name field still holds the pattern; the list is filtered by it, with everything as the other choice.
  EXPECT_EQ(first.field, "*.hex");
  // The command's own filter has to come first in the list, and the next check sees that it is
  // also the one selected.
  EXPECT_EQ(first.filters, (QStringList{"Intel HEX files (*.hex *.ihx)", "All files (*)"}));
  EXPECT_EQ(first.filter, "Intel HEX files (*.hex *.ihx)");
  EXPECT_EQ(bin.field, "*.bin");
  EXPECT_EQ(bin.filters, (QStringList{"Binary images (*.bin)", "All files (*)"}));
  EXPECT_EQ(bin.filter, "Binary images (*.bin)");
}

TEST_F(Comforts, AFolderSinceRemovedOpensHome) {
  const fs::path gone = dir.Path() / "gone";
  fs::create_directories(gone);
  // The name is relative to the test's folder, so this is the same folder that is removed below.
  const fs::path file = dir.Write("gone/image.bin", Bytes{1});
  DialogSeen seen;
  RecordingWindow window;
  window.form.PaceBinaryLoad = false;
  // Stands in for the dialog. The folder of a file chosen this way is remembered like one from the
  // dialog, which is what the second window relies on.
  window.form.ChooseFile = [&](const char*) -> std::optional<fs::path> { return file; };
  ClickAndWait(window.form, "FlashBin");
  // Removed only after the load, so the settings hold a folder that did exist when it was stored.
  fs::remove_all(gone);
  window.form.ChooseFile = nullptr;
  RecordingWindow next;
  WhenDialogShows(next.form, {Look(&seen, std::nullopt)});
  ClickAndWait(next.form, "FlashBin");
  EXPECT_EQ(seen.folder, Q(home));
}

// ---- tooltips and accessible names ----

std::string AccessibleText(QWidget* widget, QAccessible::Text which) {
  // Qt keeps the interface in its own cache, so it is not deleted here. A widget without one gives
  // an empty string, which fails the checks for a name or description instead of crashing.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  return accessible == nullptr ? std::string() : accessible->text(which).toStdString();
}

TEST_F(Comforts, EveryControlHasATooltipAndAnAccessibleNameAndDescription) {
  RecordingWindow window;
  struct ControlCase {
    const char* name;
    const char* accessibleName;
    std::string toolTip;  // the whole tooltip, or what it contains for the ports
  };
  // The accessible names carry no ampersand, although the captions of the push buttons do, because
  // a screen reader would otherwise have the access key mark in its text.
  const std::vector<ControlCase> cases{
      {"FlashHex", "Flash hex", "Load an Intel HEX file and flash it (or drop a .hex or .ihx file on the window)"},
      {"FlashBin", "Flash bin", "Load a raw binary image and flash it (or drop a .bin file on the window)"},
      {"Erase", "Erase", "Erase the chip"},
      {"Label1", "Last failed address", "Address of the last byte the programmer did not echo back"},
      {"RadioButton1", "COM1", (dir.Path() / "missing").string()},
      {"RadioButton2", "COM2", sim.SlavePath()},
  };
  for (const ControlCase& c : cases) {
    QWidget* control = Child<QWidget>(window.form, c.name);
    const std::string tip = control->toolTip().toStdString();
    // A port's tooltip is a sentence around the device path, and only the path is looked for here.
    // The other tooltips must match to the letter.
    if (std::string(c.name).starts_with("Radio"))
      EXPECT_NE(tip.find(c.toolTip), std::string::npos) << c.name << ": " << tip;
    else
      EXPECT_EQ(tip, c.toolTip) << c.name;
    EXPECT_EQ(AccessibleText(control, QAccessible::Name), c.accessibleName) << c.name;
    EXPECT_FALSE(AccessibleText(control, QAccessible::Description).empty()) << c.name;
  }
  // For the Log and the progress bar any non-empty text will do, so their wording can change
  // without touching this test.
  for (const char* name : {"Memo1", "ProgressBar1"}) {
    EXPECT_FALSE(AccessibleText(Child<QWidget>(window.form, name), QAccessible::Name).empty()) << name;
    EXPECT_FALSE(AccessibleText(Child<QWidget>(window.form, name), QAccessible::Description).empty()) << name;
  }
}

// Alt and a command's underlined letter clicks it from anywhere in the window, the Log included;
// Alt+1 and Alt+2 check a port button and test its port, as a click does.
TEST_F(Comforts, AccessKeysReachEveryCommandAndPort) {
  RecordingWindow window;
  TForm1& form = window.form;
  // Access keys work only in the active window, so the window is shown, activated and waited for
  // before the first key is sent.
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  std::vector<std::string> asked;
  // Notes which command asked, by its pattern, and then cancels, so the two flash commands end
  // without sending anything.
  form.ChooseFile = [&](const char* pattern) -> std::optional<fs::path> {
    asked.emplace_back(pattern);
    return std::nullopt;
  };
  // A mnemonic clicks its button as animateClick does, a moment after the key.
  const auto press = [&](Qt::Key key, const std::function<bool()>& done) {
    // The key goes to the Log, not to the button. The Log is an editable text field and must pass
    // the combination on.
    QTest::keyClick(form.Memo1, key, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor(done, 5000)) << "Alt+" << QKeySequence(key).toString().toStdString() << " did nothing";
    // The condition can be met while the command is still running, for instance as soon as the
    // file is asked for. Both waits are needed because buttons are disabled during a command, and
    // the next key would then be lost.
    WaitForPortTest(form);
    EXPECT_TRUE(WaitForCommandEnd(form));
  };
  form.Memo1->setFocus();
  press(Qt::Key_F, [&] { return asked.size() == 1; });
  press(Qt::Key_B, [&] { return asked.size() == 2; });
  EXPECT_EQ(asked, (std::vector<std::string>{"*.hex", "*.bin"}));
  // Erase asks for no file, so its effect is awaited on the wire: a single 0xFF.
  press(Qt::Key_E, [&] { return !sim.Trace().empty(); });
  EXPECT_EQ(TraceBytes(sim.Trace()), Bytes{0xFF}) << "Alt+E erased";
  press(Qt::Key_1, [&] { return form.Memo1Log().Line(1) == "COM1 nicht bereit"; });
  // Blanks the status line, so that any new port test would be seen writing to it.
  form.Memo1Log().SetLine(1, "");
  // After COM1 failed, the window went back to COM2 by itself. Alt+2 therefore changes no
  // selection, and the focus is the only sign that the key arrived.
  press(Qt::Key_2, [&] { return QApplication::focusWidget() == Child<QWidget>(form, "RadioButton2"); });
  EXPECT_EQ(form.Memo1Log().Line(1), "") << "COM2 was checked again already: no test";
  EXPECT_TRUE(window.errors.empty()) << window.errors.front();
}

// The window's context menu (a right click beside the controls) holds "About Zelkaro", which
// names the version every program prints.
TEST_F(Comforts, AboutTellsTheVersion) {
  RecordingWindow window;
  // With this policy Qt builds the context menu from the window's own actions, so checking the
  // list of actions checks the menu without opening it.
  ASSERT_EQ(window.form.contextMenuPolicy(), Qt::ActionsContextMenu);
  const QList<QAction*> actions = window.form.actions();
  ASSERT_EQ(actions.size(), 1);
  EXPECT_EQ(actions.front()->text(), QStringLiteral("About Zelkaro"));
  actions.front()->trigger();
  ASSERT_EQ(window.messages.size(), 1u);
  // Searching backwards from position 0 can match only at the start of the text. The line break
  // belongs to the match, so an expected 1.2 would not pass for a message that says 1.2.3.
  EXPECT_EQ(window.messages.front().rfind(std::string("Zelkaro ") + ZelkaroVersion + "\n", 0), 0u) << window.messages.front();
}

TEST_F(Comforts, APortButtonsTooltipSaysWhyItsPortDidNotOpen) {
  RecordingWindow window;  // COM2 opens at start-up
  auto* com1 = Child<QRadioButton>(window.form, "RadioButton1");
  auto* com2 = Child<QRadioButton>(window.form, "RadioButton2");
  EXPECT_EQ(com1->toolTip().toStdString(), "COM1 is " + (dir.Path() / "missing").string());
  QTest::mouseClick(com1, Qt::LeftButton);
  // The port is tested after the click has returned, so the Log and the tooltip are read only when
  // that test has ended.
  WaitForPortTest(window.form);
  ASSERT_EQ(window.form.Memo1Log().Line(1), "COM1 nicht bereit");
  // The path stays in the tooltip and the reason is added behind it, so the user still sees which
  // device was tried.
  EXPECT_EQ(com1->toolTip().toStdString(),
            "COM1 is " + (dir.Path() / "missing").string() + "; it did not open at its last test: no such device");
  EXPECT_NE(AccessibleText(com1, QAccessible::Description).find("no such device"), std::string::npos);
  QTest::mouseClick(com2, Qt::LeftButton);
  WaitForPortTest(window.form);
  // The whole text is compared, so a failure reason added to the wrong button would be noticed.
  EXPECT_EQ(com2->toolTip().toStdString(), "COM2 is " + sim.SlavePath()) << "COM2 opened";
}

// A screen reader reads the label by its accessible name: the address it shows, not a fixed text.
TEST_F(Comforts, AfterARunTheLabelsTooltipTellsHowManyDidNotEchoBackAndItsNameIsItsCaption) {
  // Of ten bytes, those at 1, 2, 3 and 7 come back wrong. The label then shows 7, the last of
  // them, and the tooltip says 4 of 10 and joins the neighbours to "1-3, 7".
  ProgrammerSim wrong(SimOptions{.Baud = 0, .WrongEcho = {1, 2, 3, 7}});
  // Set before the window is built, so the window finds this simulator on COM2 instead of the
  // fixture's.
  ScopedEnv onWrong("ZELKARO_COM2", wrong.SlavePath());
  const fs::path file = dir.Write("image.bin", Bytes(10, 0x42));
  RecordingWindow window;
  window.form.PaceBinaryLoad = false;
  window.form.ChooseFile = [&](const char*) -> std::optional<fs::path> { return file; };
  ClickAndWait(window.form, "FlashBin");
  auto* label = Child<QLabel>(window.form, "Label1");
  EXPECT_EQ(label->text(), "7");
  EXPECT_EQ(label->toolTip().toStdString(),
            "Address of the last byte the programmer did not echo back.\nLast run: 4 of 10 bytes sent did not echo "
            "back (1-3, 7).");
  EXPECT_EQ(AccessibleText(label, QAccessible::Description), label->toolTip().toStdString());
  // While the caption holds an address, the accessible name follows it. The fixed name returns
  // only with the blank caption, as the end of the test checks.
  EXPECT_EQ(AccessibleText(label, QAccessible::Name), "7");

  // All echoed back: the caption is blank again, and the name says what the label is for.
  ProgrammerSim right(SimOptions{.Baud = 0});
  // The window is kept while COM2 changes to another simulator, so the second run must look the
  // path up again. Using the old one would leave 7 on the label.
  ScopedEnv onRight("ZELKARO_COM2", right.SlavePath());
  ClickAndWait(window.form, "FlashBin");
  EXPECT_EQ(label->text(), " ");
  EXPECT_EQ(AccessibleText(label, QAccessible::Name), "Last failed address");
}

// ---- drops ----

// As a file manager drops: the drag enters, then the drop; false when the window refused the drag.
bool Drop(TForm1& form, const QList<QUrl>& urls) {
  // The events hold only a pointer to this data. It stays alive until the function returns, which
  // covers the wait at the end as well.
  QMimeData data;
  data.setUrls(urls);
  // The point lies over the Log, but the events are sent straight to the window, so they test the
  // window's own handling.
  const QPoint at(200, 100);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &enter);
  // A real drag that is refused on entering is never followed by a drop, so none is sent.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &drop);
  QTest::qWait(20);  // the window acts once the drop has been answered
  return drop.isAccepted();
}

struct DropCase {
  const char* name;
  const char* file;
};
// GoogleTest finds this by its name and argument types and prints the case's name in reports, not
// the raw bytes of the struct.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DropOne : public Comforts, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropOne, RunsTheMatchingCommandWithTheFileInPlaceOfTheDialog) {
  const Bytes image{0xDE, 0xAD, 0xBE, 0xEF};
  const fs::path source = dir.Write("image.src", image);
  const fs::path file = firmware / GetParam().file;
  // The comparison is case-sensitive and picks only ".bin". IMAGE.HEX and image.ihx take the other
  // branch and get Intel HEX content.
  if (file.extension() == ".bin")
    fs::copy_file(source, file);
  else
    hex_producers::SrecCatBinaryToIntel(source, file, 16, hex_producers::LineEnd::CrLf);
  RecordingWindow window;
  bool dialogAsked = false;
  // The hook is there to be left alone: a call would mean that the window asked for a file
  // although one had been dropped.
  window.form.ChooseFile = [&](const char*) -> std::optional<fs::path> {
    dialogAsked = true;
    return std::nullopt;
  };

  ASSERT_TRUE(Drop(window.form, {QUrl::fromLocalFile(Q(file))}));
  ASSERT_TRUE(WaitForCommandEnd(window.form));

  EXPECT_FALSE(dialogAsked);
  EXPECT_TRUE(window.errors.empty()) << window.errors.front();
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  // Four bytes make ten on the wire: the erase byte, two for each data byte and the end byte.
  EXPECT_EQ(TraceBytes(sim.Trace()), WireFor(image));
  // The drop counts as a load: that command's dialog opens in the file's folder next time.
  DialogSeen seen;
  window.form.ChooseFile = nullptr;
  RecordingWindow next;
  WhenDialogShows(next.form, {Look(&seen, std::nullopt)});
  ClickAndWait(next.form, file.extension() == ".bin" ? "FlashBin" : "FlashHex");
  EXPECT_EQ(seen.folder, Q(firmware));
}

// The lambda turns each case's name into the test's suffix, so names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Kinds, DropOne,
                         ::testing::Values(DropCase{"Hex", "image.hex"}, DropCase{"Bin", "image.bin"},
                                           DropCase{"UpperCaseSuffix", "IMAGE.HEX"}, DropCase{"IhxFromSdcc", "image.ihx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The URLs come from a function because the cases are built before any test runs, when the test's
// temporary folder does not exist yet.
struct RefusedDropCase {
  const char* name;
  std::function<QList<QUrl>(const fs::path& dir)> urls;
  std::string message;
};
void PrintTo(const RefusedDropCase& c, std::ostream* os) { *os << c.name; }

class DropRefused : public Comforts, public ::testing::WithParamInterface<RefusedDropCase> {};

TEST_P(DropRefused, SaysWhyAndSendsNothing) {
  const RefusedDropCase& c = GetParam();
  // The content is a valid file (01 + 11 = 12, and its complement is EE), so a refusal cannot be
  // put down to bad records.
  dir.Write("a.hex", std::string(":0100000011EE\n:00000001FF\n"));
  dir.Write("b.bin", Bytes{1, 2});
  dir.Write("notes.txt", std::string("x"));
  // A folder whose name ends like a flashable file: looking at the suffix alone would let it
  // through.
  fs::create_directories(dir.Path() / "builds.hex");
  RecordingWindow window;
  const QString memoBefore = window.form.Memo1->toPlainText();

  // The result is ignored because a refusal may come at the drag or at the drop. What counts is
  // the message and that nothing was sent.
  Drop(window.form, c.urls(dir.Path()));
  EXPECT_FALSE(window.form.CommandRunning());

  EXPECT_EQ(window.errors, std::vector<std::string>{c.message});
  // Gives a command started by mistake time to reach the wire before the trace is read.
  QTest::qWait(300);
  EXPECT_TRUE(TraceBytes(sim.Trace()).empty());
  EXPECT_EQ(window.form.Memo1->toPlainText(), memoBefore);
}

// The expected texts come from the drop_refusal functions, which get the number of files or the
// bare file name without its folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropRefused,
    ::testing::Values(
        RefusedDropCase{"TwoFiles",
                        [](const fs::path& d) {
                          // Each of the two files would be accepted alone, so only their number
                          // can be the reason.
                          return QList<QUrl>{QUrl::fromLocalFile(Q(d / "a.hex")), QUrl::fromLocalFile(Q(d / "b.bin"))};
                        },
                        drop_refusal::Count(2)},
        RefusedDropCase{"AFolder", [](const fs::path& d) { return QList<QUrl>{QUrl::fromLocalFile(Q(d / "builds.hex"))}; },
                        drop_refusal::Folder("builds.hex")},
        RefusedDropCase{"AnotherKindOfFile",
                        [](const fs::path& d) { return QList<QUrl>{QUrl::fromLocalFile(Q(d / "notes.txt"))}; },
                        drop_refusal::OtherKind("notes.txt")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Comforts, WhileACommandRunsADragIsNotTaken) {
  // One hundred bytes make 202 on the wire, which at 9600 baud takes long enough for the drag to
  // arrive while the command is running.
  ProgrammerSim slow(SimOptions{.Baud = 9600});
  ScopedEnv onSlow("ZELKARO_COM2", slow.SlavePath());
  const fs::path file = dir.Write("image.bin", Bytes(100, 0x42));
  RecordingWindow window;
  window.form.PaceBinaryLoad = false;
  window.form.ChooseFile = [&](const char*) -> std::optional<fs::path> { return file; };
  // A plain click returns at once, whereas ClickAndWait would come back only when there was no
  // running command left to test against.
  QTest::mouseClick(window.form.FlashBin, Qt::LeftButton);
  EXPECT_FALSE(Drop(window.form, {QUrl::fromLocalFile(Q(file))}));
  ASSERT_TRUE(WaitForCommandEnd(window.form));
  ASSERT_TRUE(slow.WaitForCompletedRuns(1, 5s));
  // Exactly one run: the refused file was not queued to be flashed afterwards.
  EXPECT_EQ(slow.CompletedRuns(), 1);
}

}  // namespace
