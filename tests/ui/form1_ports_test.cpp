// Start-up probe and port selection: which button is checked, SelectedPort and the status line.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

#include "form1.h"
#include "qt_application.h"
#include "serial/serial_link.h"
#include "test_support.h"
#include "test_window.h"

namespace {

const QString InitialMemo = QStringLiteral("Download ...\n") + QString(147, u'\n');

// Reads the two buttons rather than SelectedPort(), so a test can compare what is shown with what
// is used. The expectation does not stop the test: with both checked it goes on as 1, with neither
// as 2.
int CheckedButton(TForm1& form) {
  const bool one = Child<QRadioButton>(form, "RadioButton1")->isChecked();
  const bool two = Child<QRadioButton>(form, "RadioButton2")->isChecked();
  EXPECT_NE(one, two) << "exactly one port button is checked";
  return one ? 1 : 2;
}

std::string StatusLine(TForm1& form) { return form.Memo1Log().Line(1); }

// Waits until the test started by the click has ended, so a caller can read the outcome at once.
// Where the click starts no test, the wait has nothing to wait for.
void ClickPortButton(TForm1& form, int port) {
  QTest::mouseClick(Child<QRadioButton>(form, port == 1 ? "RadioButton1" : "RadioButton2"),
                    Qt::LeftButton);
  WaitForPortTest(form);
}

// ---- start-up ----

struct StartupCase {
  const char* name;
  bool com1Present;
  bool com2Present;
  // The button shown and the port the commands use are expected separately, so a window where the
  // two drift apart fails.
  int checked;
  int selectedPort;
  const char* status;  // nullptr: the Log keeps its initial content
};
// GoogleTest finds this by the argument's type and prints the case's name in failures instead of
// the bytes of the struct.
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

class StartupProbe : public ::testing::TestWithParam<StartupCase> {};

// Building the window runs the probe and waits for its end, so the expectations read a finished
// result.
TEST_P(StartupProbe, ChecksAButtonSelectsAPortAndReports) {
  const StartupCase& c = GetParam();
  TestPorts ports(c.com1Present, c.com2Present);
  // A static that earlier tests in the process may have left set: zeroed before the window is
  // built, a value above 0 at the end can only come from this start-up.
  SerialLink::MsPerTick = 0;

  RecordingWindow window;
  TForm1& form = window.form;

  EXPECT_EQ(CheckedButton(form), c.checked);
  EXPECT_EQ(form.SelectedPort(), c.selectedPort);
  auto* memo = Child<QPlainTextEdit>(form, "Memo1");
  if (c.status == nullptr) {
    EXPECT_EQ(memo->toPlainText(), InitialMemo);
  } else {
    EXPECT_EQ(memo->toPlainText(), QString(InitialMemo).replace(13, 0, QString::fromUtf8(c.status)));
  }
  EXPECT_EQ(form.Memo1Log().Count(), 148);
  EXPECT_EQ(form.Memo1Log().Line(0), "Download ...");
  EXPECT_EQ(SerialLink::PortHandle, nullptr) << "the probe closes the port";
  EXPECT_GT(SerialLink::MsPerTick, 0) << "the clock was started";
}

// COM2 is tried first and says nothing when it opens. Only when it is absent does COM1 get its
// turn and the Log a line: "COM1 geöffnet" moves the check to 1, while "COM1 nicht bereit" leaves
// it on 2, though neither port opened.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupProbe,
    ::testing::Values(StartupCase{"Com2Present", true, true, 2, 2, nullptr},
                      StartupCase{"Com2PresentCom1Absent", false, true, 2, 2, nullptr},
                      StartupCase{"Com2AbsentCom1Present", true, false, 1, 1, "COM1 geöffnet"},
                      StartupCase{"NeitherPresent", false, false, 2, 2, "COM1 nicht bereit"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- clicks on the port buttons ----

struct Step {
  // Click acts on the window. The other two only change what the next open will find; the window
  // is not told.
  enum Kind { Click, MakePresent, MakeAbsent } kind;
  int port;
};
constexpr Step Click(int port) { return {Step::Click, port}; }
constexpr Step Present(int port) { return {Step::MakePresent, port}; }
constexpr Step Absent(int port) { return {Step::MakeAbsent, port}; }

struct ClickCase {
  const char* name;
  bool com1Present;  // at start-up
  bool com2Present;
  std::vector<Step> steps;
  const char* status;
  int checked;
  int selectedPort;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class PortClicks : public ::testing::TestWithParam<ClickCase> {};

TEST_P(PortClicks, TestThePortAndRecordTheChoice) {
  const ClickCase& c = GetParam();
  TestPorts ports(c.com1Present, c.com2Present);
  RecordingWindow window;
  TForm1& form = window.form;
  form.show();

  for (const Step& step : c.steps) {
    if (step.kind == Step::Click)
      ClickPortButton(form, step.port);
    else
      ports.Point(step.port, step.kind == Step::MakePresent);
    // Checked after every step, not just at the end, so a handle left open is reported even if a
    // later step would close it.
    EXPECT_EQ(SerialLink::PortHandle, nullptr) << "a port test closes the port";
  }

  EXPECT_EQ(StatusLine(form), c.status);
  EXPECT_EQ(CheckedButton(form), c.checked);
  EXPECT_EQ(form.SelectedPort(), c.selectedPort);
  EXPECT_EQ(form.Memo1Log().Line(0), "Download ...");
  EXPECT_TRUE(window.errors.empty());
}

// The start-up probe runs before the steps and its line stays until a click's test overwrites it.
// In CheckedCom1RunsNothing "COM1 geöffnet" is the probe's: a test of the now absent COM1 would
// have written "COM1 nicht bereit". In CheckedFallbackRunsNothing the first click fails on COM2
// and checks COM1, so the last click lands on a checked button and COM2's line remains.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortClicks,
    ::testing::Values(
        ClickCase{"Com1Opens", true, true, {Click(1)}, "COM1 geöffnet", 1, 1},
                // A port that does not open: the commands fall back to the other one, shown checked.
        ClickCase{"Com1AbsentFallsBackToCom2", false, true, {Click(1)}, "COM1 nicht bereit", 2, 2},
        ClickCase{"Com2Opens", true, false, {Present(2), Click(2)}, "COM2 geöffnet", 2, 2},
        ClickCase{"Com2AbsentFallsBackToCom1", true, false, {Click(2)}, "COM2 nicht bereit", 1, 1},
        ClickCase{"BackAndForth", true, true, {Click(1), Click(2)}, "COM2 geöffnet", 2, 2},
        // A click on the checked button tests nothing, though the port went away meanwhile.
        ClickCase{"CheckedCom2RunsNothing", true, true, {Absent(2), Click(2)}, "", 2, 2},
        ClickCase{"CheckedCom1RunsNothing", true, false, {Absent(1), Click(1)}, "COM1 geöffnet", 1, 1},
        // After a failed test of COM2, COM1 is checked: one click on COM2 tests it again.
        ClickCase{"RetestOfCom2TakesOneClick", true, false,
                  {Click(2), Present(2), Click(2)}, "COM2 geöffnet", 2, 2},
        ClickCase{"CheckedFallbackRunsNothing", true, false,
                  {Click(2), Present(2), Absent(1), Click(1)}, "COM2 nicht bereit", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// COM2 is present in both rounds, so the probe leaves it checked and the key always starts from
// there.
TEST(PortKeyboard, ArrowKeySelectsTheOtherPortAndTestsIt) {
  for (const bool com1Present : {true, false}) {
    SCOPED_TRACE(com1Present ? "COM1 present" : "COM1 absent");
    TestPorts ports(com1Present, true);
    RecordingWindow window;
    TForm1& form = window.form;
    form.show();
    form.activateWindow();
    // Keyboard focus needs an active window, and activation arrives through the event loop;
    // without it the rest of the round would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* com2 = Child<QRadioButton>(form, "RadioButton2");
    com2->setFocus();

    // In a group of exclusive radio buttons an arrow key moves both focus and check to the
    // neighbour, so this selects COM1 without a click.
    QTest::keyClick(com2, Qt::Key_Left);
    WaitForPortTest(form);

    // A port that does not open leaves the commands, and the check, on COM2.
    const int used = com1Present ? 1 : 2;
    EXPECT_EQ(CheckedButton(form), used);
    EXPECT_EQ(StatusLine(form), com1Present ? "COM1 geöffnet" : "COM1 nicht bereit");
    EXPECT_EQ(form.SelectedPort(), used);
  }
}

// ---- what stands in the Log when the status is written ----

struct MemoCase {
  const char* name;
  const char* before;
  const char* after;
};
void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.name; }

class StatusLineInAnyLog : public ::testing::TestWithParam<MemoCase> {};

// The probe has already ended when the text is replaced, so only the click on COM1 can write to
// it.
TEST_P(StatusLineInAnyLog, OverwritesLineOneOrIsDropped) {
  const MemoCase& c = GetParam();
  TestPorts ports(true, true);
  RecordingWindow window;
  TForm1& form = window.form;
  auto* memo = Child<QPlainTextEdit>(form, "Memo1");
  memo->setPlainText(QString::fromUtf8(c.before));  // as a dump or the user left it

  ClickPortButton(form, 1);

  EXPECT_EQ(memo->toPlainText(), QString::fromUtf8(c.after));
  // The choice holds even where the status line found no place in the Log.
  EXPECT_EQ(form.SelectedPort(), 1);
  EXPECT_TRUE(window.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineInAnyLog,
    ::testing::Values(
        MemoCase{"AfterADump", "0000  12 34\n0010  56\n0020 \n", "0000  12 34\nCOM1 geöffnet\n0020 \n"},
        MemoCase{"SecondLineUnterminated", "0000  12\n0010  34", "0000  12\nCOM1 geöffnet"},
        MemoCase{"EmptiedByTheUser", "", ""},
        MemoCase{"OnlyOneLine", "Download ...\n", "Download ...\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The start-up probe opens on a worker: the window is up and its event loop runs while a slow
// port opens, with the commands and the port buttons disabled until the result is in.
TEST(PortButtons, ASlowOpenLeavesTheControlsDisabledUntilItEnds) {
  TestPorts ports(true, true);
  const ScopedEnv slow("ZELKARO_TEST_PORT_OPEN_DELAY_MS", "500");
  // A bare TForm1, because RecordingWindow's constructor waits for the probe to end and the
  // disabled state would be over.
  TForm1 form;
  form.show();
  EXPECT_TRUE(form.PortTesting());
  const char* const controls[] = {"FlashHex", "FlashBin", "Erase", "RadioButton1", "RadioButton2"};
  for (const char* name : controls) EXPECT_FALSE(Child<QWidget>(form, name)->isEnabled()) << name;
  QTest::mouseClick(Child<QPushButton>(form, "Erase"), Qt::LeftButton);
  EXPECT_FALSE(form.CommandRunning()) << "a click during the probe starts nothing";
  ASSERT_TRUE(WaitForPortTest(form));
  for (const char* name : controls) EXPECT_TRUE(Child<QWidget>(form, name)->isEnabled()) << name;
  EXPECT_EQ(CheckedButton(form), 2);
  // COM2 opened, if slowly, and a probe that succeeds there writes no status.
  EXPECT_EQ(StatusLine(form), "");
}

// Each button takes the clicks on its own circle and on its caption: COM1's ends where COM2's
// begins, so neither covers the other. The places are the window's, in Qt's device-independent
// pixels, which stay the same at any scale factor.
TEST(PortButtons, ACircleOrCaptionClickSelectsThatPort) {
  TestPorts ports(true, true);
  SerialLink::MsPerTick = 0;
  RecordingWindow window;
  TForm1& form = window.form;
  form.show();
  struct Spot {
    int port;
    bool circle;
  };
  // The order matters: the probe leaves COM2 checked and the ports then alternate 1, 2, 1, 2, so
  // each click meets an unchecked button. A click on a checked one would start no test.
  for (const Spot spot : {Spot{1, true}, Spot{2, true}, Spot{1, false}, Spot{2, false}}) {
    SCOPED_TRACE(std::to_string(spot.port) + (spot.circle ? " circle" : " caption"));
    auto* radio = Child<QRadioButton>(form, spot.port == 1 ? "RadioButton1" : "RadioButton2");
    QStyleOptionButton option;
    // Fills in the widget's size, state and font but not its caption, which is set separately. The
    // style then says where it draws the circle and the text.
    option.initFrom(radio);
    option.text = radio->text();
    const QRect indicator = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
    const QRect contents = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio);
    // The contents area can be wider than the caption, so the caption's middle is taken as half
    // the text's width from the area's left edge, not as the area's centre.
    const QPoint inButton = spot.circle ? indicator.center()
                                        : QPoint(contents.left() + radio->fontMetrics().horizontalAdvance(radio->text()) / 2,
                                                 contents.center().y());
    const QPoint inForm = radio->mapTo(&form, inButton);
    // Asks the window which control lies at the point, as a real click would find it; a neighbour
    // overlapping the button would be returned instead. This may be null, so the assertion must
    // come before the click that uses it.
    QWidget* hit = form.childAt(inForm);
    ASSERT_EQ(hit, radio) << "the point " << inForm.x() << "," << inForm.y() << " is "
                          << (hit ? hit->objectName().toStdString() : "no control") << "'s";
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&form, inForm));
    WaitForPortTest(form);
    EXPECT_EQ(CheckedButton(form), spot.port);
    EXPECT_EQ(form.SelectedPort(), spot.port);
    EXPECT_EQ(StatusLine(form), "COM" + std::to_string(spot.port) + " geöffnet");
  }
}

}  // namespace
