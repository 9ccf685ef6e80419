// Pointing a port button at a listed port through its context menu, as the user does: the
// button reads the port's name, the choice outlives the window, and a flash goes there.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "form1.h"
#include "listed_ports.h"
#include "programmer_sim.h"
#include "qt_application.h"
#include "test_window.h"

namespace {

// A right click on the port button; the menu that opens is read, and the entry at index is
// chosen with the keyboard. Returns the menu's entries as shown.
std::vector<QString> ChooseFromPortMenu(TForm1& form, int port, int index) {
  auto* radio = Child<QRadioButton>(form, port == 1 ? "RadioButton1" : "RadioButton2");
  std::vector<QString> shown;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return ADD_FAILURE() << "no menu opened";
    EXPECT_EQ(menu->objectName(), QStringLiteral("PortMenu%1").arg(port));
    for (QAction* action : menu->actions()) shown.push_back((action->isChecked() ? "[x] " : "") + action->text());
    for (int down = 0; down <= index; ++down) QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
  });
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), radio->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(radio, &click);
  WaitForPortTest(form);
  return shown;
}

TEST(PortChoice, AChosenPortIsKeptAcrossRestartsAndTakesTheFlash) {
  SimOptions options;
  options.Baud = 0;
  ProgrammerSim sim(options);
  // Neither COM1 nor COM2 is there: only the chosen port can reach the simulator.
  TestPorts ports(false, false);
  const std::vector<SerialPortInfo> listed{FtdiAdapter(sim.SlavePath())};
  const std::filesystem::path file = ports.Dir().Write("blink.bin", std::vector<std::uint8_t>{0x12, 0x34, 0x56});

  {
    RecordingWindow window([&] { return listed; });
    TForm1& form = window.form;
    form.show();
    const std::vector<QString> menu = ChooseFromPortMenu(form, 2, 1);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0], "[x] COM2 (default)");
    EXPECT_EQ(menu[1].toStdString(), "ttyUSB0 - " + sim.SlavePath() + ": " + PortDescription(listed[0]));

    auto* radio = Child<QRadioButton>(form, "RadioButton2");
    EXPECT_EQ(radio->text(), "ttyUSB0");
    // Wider than its own 57 px by as much as the name is longer than "COM2".
    const QFontMetrics metrics = radio->fontMetrics();
    EXPECT_EQ(radio->width() - 57, metrics.horizontalAdvance("ttyUSB0") - metrics.horizontalAdvance("COM2"));
    EXPECT_LE(radio->geometry().right(), Child<QWidget>(form, "Memo1")->geometry().right());
    EXPECT_TRUE(radio->isChecked());
    EXPECT_NE(radio->toolTip().toStdString().find(PortDescription(listed[0])), std::string::npos)
        << radio->toolTip().toStdString();
    EXPECT_EQ(form.Memo1Log().Line(1), "ttyUSB0 geöffnet");
    EXPECT_EQ(form.SelectedPort(), 2);
  }

  // Restarted: the button still points at the adapter, the start-up probe opens it.
  RecordingWindow window([&] { return listed; });
  TForm1& form = window.form;
  auto* radio = Child<QRadioButton>(form, "RadioButton2");
  EXPECT_EQ(radio->text(), "ttyUSB0");
  EXPECT_TRUE(radio->isChecked());
  EXPECT_EQ(form.SelectedPort(), 2);
  form.PaceBinaryLoad = false;
  form.ChooseFile = [&](const char*) -> std::optional<std::filesystem::path> { return file; };
  ClickAndWait(form, "FlashBin");
  EXPECT_TRUE(window.errors.empty()) << window.errors.front();
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, std::chrono::seconds(10)));
  const std::vector<std::uint8_t> chip = sim.Chip();
  ASSERT_GE(chip.size(), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(chip.begin(), chip.begin() + 3), (std::vector<std::uint8_t>{0x12, 0x34, 0x56}));

  // Back to COM2 from the same menu; the next window has nothing chosen.
  form.show();
  const std::vector<QString> menu = ChooseFromPortMenu(form, 2, 0);
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[1].left(12), "[x] ttyUSB0 ");
  EXPECT_EQ(radio->text(), "COM2");
  // COM2 itself is not there: tested, it leaves the commands on COM1, which is shown checked.
  EXPECT_EQ(form.SelectedPort(), 1);
  EXPECT_TRUE(Child<QRadioButton>(form, "RadioButton1")->isChecked());
  RecordingWindow after([&] { return listed; });
  EXPECT_EQ(Child<QRadioButton>(after.form, "RadioButton2")->text(), "COM2");
}

// A name too long for the button is cut with an ellipsis; the button stops at the Log's right
// edge, and its hint and accessible name carry the name whole. COM1's button never grows.
TEST(PortChoice, ANameTooLongForTheButtonIsCutWithAnEllipsis) {
  TestPorts ports(false, false);
  const std::string longName = "ttyUSB-programmer-on-the-bench";
  const std::vector<SerialPortInfo> listed{FtdiAdapter("/dev/" + longName, longName)};
  RecordingWindow window([&] { return listed; });
  TForm1& form = window.form;
  form.show();
  for (const int port : {2, 1}) {
    SCOPED_TRACE(port);
    ChooseFromPortMenu(form, port, 1);
    auto* radio = Child<QRadioButton>(form, port == 1 ? "RadioButton1" : "RadioButton2");
    EXPECT_TRUE(radio->text().endsWith(QChar(0x2026))) << radio->text().toStdString();
    EXPECT_TRUE(longName.starts_with(radio->text().chopped(1).toStdString())) << radio->text().toStdString();
    EXPECT_EQ(radio->width(), port == 1 ? 56 : 73);
    EXPECT_EQ(radio->accessibleName().toStdString(), longName);
    EXPECT_NE(radio->toolTip().toStdString().find(longName), std::string::npos) << radio->toolTip().toStdString();
  }
  EXPECT_EQ(Child<QRadioButton>(form, "RadioButton1")->geometry().right() + 1,
            Child<QRadioButton>(form, "RadioButton2")->x());
}

}  // namespace
