// "Flash hex" end to end inside the process with files real toolchains wrote: the window, the
// core and a simulated programmer on COM2. The chip must end up holding what srec_cat makes of
// the same file as a raw image, the wire carry exactly that image, and the Log end as the core
// leaves it when run directly on the file.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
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

using namespace hex_producers;

class FlashHexIntoSimulator : public ::testing::TestWithParam<HexProducer> {};

TEST_P(FlashHexIntoSimulator, TheChipHoldsTheRawImageOfTheFile) {
  TempDir dir;
  const auto hex = Produce(GetParam(), dir.Path(), SeededBinary(300, 5001));
  const auto raw = SrecCatIntelToBinary(hex, dir.Path() / "raw.bin");
  ASSERT_FALSE(raw.empty());

  SimOptions options;
  options.Baud = 0;
  ProgrammerSim sim(options);
  ScopedEnv com1("ZELKARO_COM1", (dir.Path() / "missing").string());
  ScopedEnv com2("ZELKARO_COM2", sim.SlavePath());
  RecordingWindow window;
  window.form.ChooseFile = [&](const char*) -> std::optional<std::filesystem::path> { return hex; };
  VectorLog expectedLog;
  expectedLog.Lines = LinesOf(window.form.Memo1Log());

  ClickAndWait(window.form, "FlashHex");

  ASSERT_TRUE(window.errors.empty()) << window.errors.front();
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, std::chrono::seconds(20)));
  const auto chip = sim.Chip();
  EXPECT_EQ(std::vector<std::uint8_t>(chip.begin(), chip.begin() + static_cast<long>(raw.size())), raw);
  EXPECT_EQ(chip[raw.size()], 0xFF) << "nothing past the file's highest address is programmed";
  EXPECT_EQ(Child<QLabel>(window.form, "Label1")->text(), " ");
  EXPECT_EQ(TraceBytes(sim.Trace()), WireFor(raw));
  static_cast<void>(LoadFlashFile(CommandKind::FlashHex, hex, expectedLog));
  EXPECT_EQ(LinesOf(window.form.Memo1Log()), expectedLog.Lines);
}

INSTANTIATE_TEST_SUITE_P(Producers, FlashHexIntoSimulator, ::testing::ValuesIn(HexProducers()),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
