// "Flash bin" end to end inside the process: the window, the core and a simulated programmer
// on a pseudo-terminal as COM2.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "form1.h"
#include "programmer_sim.h"
#include "qt_application.h"
#include "test_window.h"

namespace {

struct SimFlashCase {
  const char* name;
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
  const std::vector<std::uint8_t> program{0x12, 0x34, 0x56, 0x78, 0x9A};
  const std::filesystem::path file = dir.Write("blink.bin", program);

  RecordingWindow window;
  ASSERT_EQ(window.form.SelectedPort, 2);
  window.form.ChooseFile = [&](const char*) -> std::optional<std::filesystem::path> { return file; };

  ClickAndWait(window.form, "FlashBin");

  EXPECT_TRUE(window.errors.empty()) << window.errors.front();
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, std::chrono::seconds(10)));
  const std::vector<std::uint8_t> chip = sim.Chip();
  ASSERT_GE(chip.size(), program.size());
  EXPECT_EQ(std::vector<std::uint8_t>(chip.begin(), chip.begin() + program.size()), program);
  auto* label = Child<QLabel>(window.form, "Label1");
  EXPECT_EQ(label->text(), c.label);
  EXPECT_EQ(label->size(), label->sizeHint()) << "the label is sized to its text";
  EXPECT_EQ(window.form.Memo1Log().Line(0), "0000  12 34 56 78 9A");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlashBinIntoSimulator,
    ::testing::Values(SimFlashCase{"AllBytesAnsweredRight", {}, " "},
                      SimFlashCase{"LastWrongAnswerWins", {1, 3}, "3"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
