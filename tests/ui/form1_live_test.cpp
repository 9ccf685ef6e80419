// The window while a command runs on the worker: the controls it disables, Stop and Esc, the
// close question, the questions the worker asks through the GUI thread, the dump as it grows.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "form1.h"
#include "hex_producers.h"
#include "programmer_sim.h"
#include "programming/command_texts.h"
#include "programming/flashing.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "qt_application.h"
#include "test_window.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// One Intel HEX data record with its checksum.
std::string DataRecord(std::uint16_t address, const Bytes& data) {
  // The checksum covers these bytes: the number of data bytes, the address with its high byte
  // first, the record type 00 and the data. The count is a single byte, so a record can hold at
  // most 255 data bytes.
  Bytes fields;
  fields.reserve(4 + data.size());
  fields.push_back(static_cast<std::uint8_t>(data.size()));
  fields.push_back(static_cast<std::uint8_t>(address >> 8));
  fields.push_back(static_cast<std::uint8_t>(address & 0xFF));
  fields.push_back(0x00);
  for (const std::uint8_t b : data) fields.push_back(b);
  std::uint8_t sum = 0;
  std::string text = ":";
  // Room for two hex digits and the terminating zero.
  char digits[3];
  for (const std::uint8_t b : fields) {
    sum = static_cast<std::uint8_t>(sum + b);
    std::snprintf(digits, sizeof digits, "%02X", b);
    text += digits;
  }
  // The checksum is the value that brings the sum of all bytes to 0 modulo 256. For the data 1, 2,
  // 3 at address 0 the sum is 3 + 1 + 2 + 3 = 9, which gives F7. The cast is needed because -sum
  // is an int: it would print as FFFFFFF7 and be cut to FF.
  std::snprintf(digits, sizeof digits, "%02X", static_cast<std::uint8_t>(-sum));
  return text + digits + "\n";
}

// A programmer on COM2, COM1 missing, and a window on them.
class LiveWindow : public ::testing::Test {
 protected:
  // The default speed is slow enough to catch an upload halfway. Tests that only need its result
  // pass 0 through LiveWindowInstant.
  explicit LiveWindow(unsigned baud = 9600) : sim(SimOptions{.Baud = baud}) {}

  std::filesystem::path Choose(const std::string& name, const Bytes& content) {
    const auto file = dir.Write(name, content);
    // The hook keeps its own copy of the path, because it is called long after this function has
    // returned.
    window.form.ChooseFile = [file](const char*) -> std::optional<std::filesystem::path> { return file; };
    return file;
  }
  // Returns without waiting for the command, so a test can act while it runs. Qt ignores the click
  // when the button is disabled.
  void Click(const char* name) { QTest::mouseClick(Child<QAbstractButton>(window.form, name), Qt::LeftButton); }
  // Until the upload has sent that many pairs (erase + 2 a pair on the wire).
  bool WaitForPairs(std::size_t pairs) {
    // Sixty pairs, for example, are waited for as 121 bytes. After 20 seconds the wait gives up
    // and returns false.
    return QTest::qWaitFor([&] { return TraceBytes(sim.Trace()).size() >= 1 + 2 * pairs; }, 20000);
  }

  // The window comes after the simulator, the folder and both variables, because it opens its port
  // as it starts. It is also destroyed before them, so no command outlives the things it uses.
  ProgrammerSim sim;
  TempDir dir;
  ScopedEnv com1{"ZELKARO_COM1", (dir.Path() / "missing").string()};
  ScopedEnv com2{"ZELKARO_COM2", sim.SlavePath()};
  RecordingWindow window;
  TForm1& form = window.form;
};

// ---- stopping the upload ----

enum class StopBy { StopButton, EscapeKey };
struct StopCase {
  const char* name;
  StopBy by;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopMidUpload : public LiveWindow, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopMidUpload, EndsAfterTheCurrentByteWithTheEndByteAndNothingQueuedReplays) {
  // Without this, loading the 400 bytes would take about 2 seconds before the first one is sent.
  form.PaceBinaryLoad = false;
  const Bytes image = hex_producers::SeededBinary(400, 5);
  Choose("image.bin", image);
  // The progress bar counts as visible only if its window is shown.
  form.show();
  Click("FlashBin");
  ASSERT_TRUE(WaitForPairs(60));

  // While it runs: the other commands and the ports are off, and clicks on them are dropped.
  for (const char* name : {"FlashHex", "Erase", "RadioButton1", "RadioButton2"})
    EXPECT_FALSE(Child<QWidget>(form, name)->isEnabled()) << name;
  EXPECT_EQ(Child<QPushButton>(form, "FlashBin")->text(), "Stop");
  EXPECT_TRUE(Child<QPushButton>(form, "FlashBin")->isEnabled());
  EXPECT_TRUE(Child<QProgressBar>(form, "ProgressBar1")->isVisible());
  EXPECT_TRUE(form.windowTitle().startsWith(QString::fromUtf8("Zelkaro \xE2\x80\x93 Flash bin: uploading "))) << form.windowTitle().toStdString();
  // These three inputs are checked after the stop: a replay would show as another erase byte, a
  // changed port or an overwritten status line.
  Click("Erase");
  Click("RadioButton1");
  // The left arrow would move the selection to COM1 if the port buttons were enabled.
  QTest::keyClick(Child<QRadioButton>(form, "RadioButton2"), Qt::Key_Left);

  if (GetParam().by == StopBy::StopButton)
    Click("FlashBin");
  else
    QTest::keyClick(&form, Qt::Key_Escape);
  ASSERT_TRUE(WaitForCommandEnd(form));

  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  // Without this pause a late replay could reach the wire after the trace had been read, and the
  // test would pass wrongly.
  QTest::qWait(100);  // room for a replayed click to show itself
  const Bytes wire = TraceBytes(sim.Trace());
  // The count below subtracts 2 from an unsigned size, which would wrap round to a huge number on
  // a trace that is too short.
  ASSERT_GE(wire.size(), 3u);
  EXPECT_EQ(wire.back(), 0x00) << "the end byte went out";
  // Takes away the erase and end bytes and halves the rest: a trace of 122 bytes means 60 were
  // sent.
  const std::size_t sent = (wire.size() - 2) / 2;
  EXPECT_LT(sent, image.size());
  EXPECT_EQ(wire, WireFor(Bytes(image.begin(), image.begin() + static_cast<long>(sent))))
      << "erase, the pairs before the stop, the end byte: no erase replayed after it";
  const Bytes chip = sim.Chip();
  EXPECT_EQ(Bytes(chip.begin(), chip.begin() + static_cast<long>(sent)), Bytes(image.begin(), image.begin() + static_cast<long>(sent)));
  // Safe to index, as the stop came before the end of the image. 0xFF is what an erased,
  // unprogrammed byte holds.
  EXPECT_EQ(chip[sent], 0xFF) << "nothing after the stop was programmed";

  EXPECT_EQ(form.SelectedPort(), 2) << "the COM1 click was not replayed";
  EXPECT_TRUE(Child<QRadioButton>(form, "RadioButton2")->isChecked());
  EXPECT_TRUE(form.Memo1Log().Line(1).starts_with("0010  ")) << "no port test wrote the status line";
  EXPECT_EQ(window.messages, std::vector<std::string>{"Flash bin stopped after " + std::to_string(sent) +
                                                      " of 400 bytes; the chip holds a partial program."});
  EXPECT_EQ(Child<QLabel>(form, "Label1")->text().toStdString(), "Stopped at " + std::to_string(sent));
  EXPECT_EQ(Child<QPushButton>(form, "FlashBin")->text(), "Flash &bin");
  for (const char* name : {"FlashHex", "FlashBin", "Erase", "RadioButton1", "RadioButton2"})
    EXPECT_TRUE(Child<QWidget>(form, name)->isEnabled()) << name;
  // A stopped command must close its port as a finished one does, or the next one could not open
  // it.
  EXPECT_EQ(SerialLink::PortHandle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, StopMidUpload,
                         ::testing::Values(StopCase{"StopButton", StopBy::StopButton}, StopCase{"EscapeKey", StopBy::EscapeKey}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveWindow, StopWhileThePacedLoadRunsSendsNothingAtAll) {
  const Bytes image = hex_producers::SeededBinary(400, 6);  // 2 s of paced loading
  Choose("image.bin", image);
  Click("FlashBin");
  // The dump grows in the memo while the file loads.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo1Log().Line(0).size() > 10; }, 5000));
  EXPECT_TRUE(form.CommandRunning());
  // A second click within the double-click time is taken as part of the first and does not stop
  // the command, so the test waits until this one counts as a new click.
  QTest::qWait(QApplication::doubleClickInterval());
  Click("FlashBin");
  ASSERT_TRUE(WaitForCommandEnd(form));

  // Not even the erase byte may go out, so the chip keeps its old program.
  EXPECT_TRUE(TraceBytes(sim.Trace()).empty());
  EXPECT_EQ(window.messages, std::vector<std::string>{"Flash bin stopped before anything was sent; the chip is as it was."});
  // The label gives a stop address only for an upload that had begun.
  EXPECT_EQ(Child<QLabel>(form, "Label1")->text(), " ");
}

TEST_F(LiveWindow, TheSecondClickOfADoubleClickDoesNotStopWhatTheFirstStarted) {
  form.PaceBinaryLoad = false;
  const Bytes image = hex_producers::SeededBinary(8, 7);
  Choose("image.bin", image);
  // Two clicks in quick succession, the second on what now reads "Stop".
  Click("FlashBin");
  // Follows at once, without the wait used in the test above, so it must be ignored.
  Click("FlashBin");
  ASSERT_TRUE(WaitForCommandEnd(form));
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  // All eight bytes went out with the end byte, so the run was not cut short.
  EXPECT_EQ(TraceBytes(sim.Trace()), WireFor(image));
  EXPECT_TRUE(window.messages.empty());
}

// ---- closing while a command runs ----

struct CloseCase {
  const char* name;
  bool answer;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseMidUpload : public LiveWindow, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseMidUpload, AsksAndYesStopsThenClosesWhileNoGoesOn) {
  form.PaceBinaryLoad = false;
  // The full run is 242 bytes on the wire and the window is closed after about 41, which leaves
  // time for the answer to matter.
  const Bytes image = hex_producers::SeededBinary(120, 8);
  Choose("image.bin", image);
  // Set before closing, because the question is asked and answered inside close() itself.
  window.answer = GetParam().answer;
  form.show();
  Click("FlashBin");
  ASSERT_TRUE(WaitForPairs(20));

  form.close();
  EXPECT_EQ(window.questions, std::vector<std::string>{CloseWhileRunningQuestion});
  // With Yes, the window does not close straight away: the command first sends its end byte and
  // releases the port.
  ASSERT_TRUE(WaitForCommandEnd(form));
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));

  const Bytes wire = TraceBytes(sim.Trace());
  EXPECT_EQ(wire.back(), 0x00);
  if (GetParam().answer) {
    // Only the length is compared, since the exact byte at which the stop arrives varies from run
    // to run.
    EXPECT_LT(wire.size(), WireFor(image).size()) << "stopped";
    EXPECT_FALSE(form.isVisible()) << "closed once the command had ended";
    EXPECT_TRUE(window.messages.empty()) << "no box for a stop the user closed the window for";
  } else {
    EXPECT_EQ(wire, WireFor(image)) << "ran to its end";
    EXPECT_TRUE(form.isVisible());
  }
  EXPECT_EQ(SerialLink::PortHandle, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answers, CloseMidUpload,
                         ::testing::Values(CloseCase{"Yes", true}, CloseCase{"No", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveWindow, ClosingWhenIdleAsksNothing) {
  form.show();
  // close() returns true only if the window accepted it.
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(window.questions.empty());
}

// ---- what the worker asks, asked on the GUI thread ----

class LiveWindowInstant : public LiveWindow {
 protected:
  LiveWindowInstant() : LiveWindow(0) {}
};

TEST_F(LiveWindowInstant, TheFileAndTheQuestionAreAskedOnTheGuiThreadWhileTheWorkerWaits) {
  // The record is valid, but the end record is missing. That makes the command ask before it
  // flashes.
  const auto file = dir.Write("noend.hex", std::string(":03000000010203F7\n"));
  // No comes first, while the simulator's trace is still empty. After a Yes, the check that
  // nothing was sent could not hold.
  for (const bool yes : {false, true}) {
    std::vector<bool> onGuiThread;
    form.ChooseFile = [&](const char*) -> std::optional<std::filesystem::path> {
      onGuiThread.push_back(QThread::currentThread() == qApp->thread());
      return file;
    };
    window.questions.clear();
    window.answer = yes;
    // Replaces the window's own recorder, so it has to note the question and give the answer
    // itself.
    form.AskQuestion = [&](const std::string& question) {
      onGuiThread.push_back(QThread::currentThread() == qApp->thread());
      window.questions.push_back(question);
      return window.answer;
    };

    ClickAndWait(form, "FlashHex");

    // Two entries, one for the file and one for the question, both on the GUI thread. A missing
    // call fails this as well as one on the wrong thread.
    EXPECT_EQ(onGuiThread, (std::vector<bool>{true, true}));
    EXPECT_EQ(window.questions, std::vector<std::string>{IncompleteFileQuestion("noend.hex")});
    if (!yes) {
      EXPECT_TRUE(TraceBytes(sim.Trace()).empty()) << "not confirmed: nothing sent";
    }
  }
  // Counts over both rounds: the single run is that of the Yes.
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(TraceBytes(sim.Trace()), WireFor({1, 2, 3}));
  EXPECT_TRUE(window.errors.empty());
}

TEST_F(LiveWindowInstant, AWindowDestroyedWhileItsWorkerWaitsForAFileDoesNotHang) {
  bool asked = false;
  // Held by a pointer so that the test can destroy it in the middle of a command, while the
  // fixture's own window lives on.
  auto doomed = std::make_unique<TForm1>();
  WaitForPortTest(*doomed);
  doomed->ChooseFile = [&](const char*) -> std::optional<std::filesystem::path> {
    asked = true;
    return std::nullopt;
  };
  QTest::mouseClick(doomed->FlashHex, Qt::LeftButton);
  // The worker opens the port, waits 200 ms, then asks and waits for the GUI thread, which
  // destroys the window instead of answering.
  std::this_thread::sleep_for(400ms);
  // Has to return although the worker is waiting for this very thread. A destructor that only
  // joined the worker would hang here.
  doomed.reset();
  EXPECT_FALSE(asked);
  EXPECT_EQ(SerialLink::PortHandle, nullptr);
  EXPECT_TRUE(TraceBytes(sim.Trace()).empty());
}

TEST_F(LiveWindowInstant, ADumpOverSeveralPagesEndsAsTheCoreLeavesIt) {
  // 300 records over the same 16 addresses: the Log passes its 260 lines, the upload stays short.
  std::string text;
  // Even records hold 0x55 and odd ones 0xAA. The last is number 299, so 0xAA is what stays at all
  // 16 addresses.
  for (int record = 0; record < 300; ++record) text += DataRecord(0, Bytes(16, record % 2 ? 0xAA : 0x55));
  text += ":00000001FF\n";
  const auto file = dir.Write("pages.hex", text);
  form.ChooseFile = [&](const char*) -> std::optional<std::filesystem::path> { return file; };
  VectorLog expected;
  // Copied before the click, because the load writes on top of the lines already in the Log and
  // both sides must start alike.
  expected.Lines = LinesOf(form.Memo1Log());

  ClickAndWait(form, "FlashHex");

  // Runs the same load again without a window. Its result is dropped, as only the lines it leaves
  // in the log are wanted.
  static_cast<void>(LoadFlashFile(CommandKind::FlashHex, file, expected));
  // Three hundred records were written, so fewer than 260 lines can only mean that the log was
  // started afresh on the way.
  ASSERT_LT(expected.Lines.size(), 260u) << "the core started a fresh page";
  EXPECT_EQ(LinesOf(form.Memo1Log()), expected.Lines);
  // The view followed the dump down to its last line, below the memo's visible lines.
  EXPECT_EQ(form.Memo1->textCursor().blockNumber(), form.Memo1Log().Count() - 1);
  EXPECT_GT(form.Memo1->verticalScrollBar()->value(), 0);
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(TraceBytes(sim.Trace()), WireFor(Bytes(16, 0xAA))) << "the last record wins";
}

}  // namespace
