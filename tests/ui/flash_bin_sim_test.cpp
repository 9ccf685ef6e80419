// "Flash bin" end to end inside the process: the window, the core and a simulated programmer
// on a pseudo-terminal as COM2. The command runs on the worker while the window applies the
// Log's batches, yet the wire, the chip and the Log's final text are those of the core run
// directly on the same file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "form1.h"
#include "hex_producers.h"
#include "programmer_sim.h"
#include "programming/flashing.h"
#include "programming/vector_log.h"
#include "qt_application.h"
#include "test_window.h"

namespace {

struct SimFlashCase {
  const char* name;
  std::size_t size;                   // bytes in the file
  bool paced;                         // the window's 5 ms a byte while loading
  std::set<std::uint32_t> wrongEcho;  // addresses the programmer answers wrongly
  const char* label;
};
void PrintTo(const SimFlashCase& c, std::ostream* os) { *os << c.name; }

class FlashBinIntoSimulator : public ::testing::TestWithParam<SimFlashCase> {};

TEST_P(FlashBinIntoSimulator, ProgramsTheChipAndShowsTheLastFailedAddress) {
  const SimFlashCase& c = GetParam();
  SimOptions options;
  options.Baud = 0;
  options.WrongEcho = c.wrongEcho;
  ProgrammerSim sim(options);
  TempDir dir;
  ScopedEnv com1("ZELKARO_COM1", (dir.Path() / "missing").string());
  ScopedEnv com2("ZELKARO_COM2", sim.SlavePath());
  const std::vector<std::uint8_t> program =
      c.size == 5 ? std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9A} : hex_producers::SeededBinary(c.size, 77);
  const std::filesystem::path file = dir.Write("blink.bin", program);

  RecordingWindow window;
  ASSERT_EQ(window.form.SelectedPort(), 2);
  window.form.PaceBinaryLoad = c.paced;
  window.form.ChooseFile = [&](const char*) -> std::optional<std::filesystem::path> { return file; };
  VectorLog expectedLog;
  expectedLog.Lines = LinesOf(window.form.Memo1Log());

  ClickAndWait(window.form, "FlashBin");

  EXPECT_TRUE(window.errors.empty()) << window.errors.front();
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, std::chrono::seconds(10)));
  const std::vector<std::uint8_t> chip = sim.Chip();
  ASSERT_GE(chip.size(), program.size());
  EXPECT_EQ(std::vector<std::uint8_t>(chip.begin(), chip.begin() + static_cast<long>(program.size())), program);
  EXPECT_EQ(TraceBytes(sim.Trace()), WireFor(program));

  auto* label = Child<QLabel>(window.form, "Label1");
  EXPECT_EQ(label->text(), c.label);
  EXPECT_EQ(label->size(), label->sizeHint()) << "the label is sized to its text";
  static_cast<void>(LoadFlashFile(CommandKind::FlashBin, file, expectedLog));
  EXPECT_EQ(LinesOf(window.form.Memo1Log()), expectedLog.Lines);

  auto* progress = Child<QProgressBar>(window.form, "ProgressBar1");
  EXPECT_EQ(progress->maximum(), static_cast<int>(program.size()));
  EXPECT_EQ(progress->value(), progress->maximum()) << "the last count shown is the whole upload";
  EXPECT_TRUE(progress->isHidden());
  EXPECT_EQ(window.form.windowTitle(), "Zelkaro");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashBinIntoSimulator,
    ::testing::Values(SimFlashCase{"AllBytesAnsweredRight", 5, true, {}, " "},
                      SimFlashCase{"LastWrongAnswerWins", 5, true, {1, 3}, "3"},
                      SimFlashCase{"UnpacedOverSeveralLines", 40, false, {39}, "39"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
