// "Flash hex" end to end inside the process with files real toolchains wrote: the window, the
// core and a simulated programmer on COM2. The chip must end up holding what srec_cat makes of
// the same file as a raw image, the wire carry exactly that image, and the Log end as the core
// leaves it when run directly on the file.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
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

struct ProducerCase {
  const char* name;
  // Writes a HEX file into the folder and returns its path.
  std::function<std::filesystem::path(const std::filesystem::path&)> produce;
};
void PrintTo(const ProducerCase& c, std::ostream* os) { *os << c.name; }

std::filesystem::path FromBinary(const std::filesystem::path& dir, const char* name,
                                 const std::function<void(const std::filesystem::path&, const std::filesystem::path&)>& tool) {
  const auto bin = dir / "source.bin";
  const auto bytes = SeededBinary(300, 5001);
  WriteAll(bin, std::string(bytes.begin(), bytes.end()));
  const auto hex = dir / name;
  tool(bin, hex);
  return hex;
}

class FlashHexIntoSimulator : public ::testing::TestWithParam<ProducerCase> {};

TEST_P(FlashHexIntoSimulator, TheChipHoldsTheRawImageOfTheFile) {
  TempDir dir;
  const auto hex = GetParam().produce(dir.Path());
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

INSTANTIATE_TEST_SUITE_P(
    Producers, FlashHexIntoSimulator,
    ::testing::Values(
        ProducerCase{"SrecCat16Lf",
                     [](const std::filesystem::path& dir) {
                       return FromBinary(dir, "srec16.hex", [](const auto& bin, const auto& hex) {
                         SrecCatBinaryToIntel(bin, hex, 16, LineEnd::Lf);
                       });
                     }},
        ProducerCase{"SrecCat255CrLf",
                     [](const std::filesystem::path& dir) {
                       return FromBinary(dir, "srec255.hex", [](const auto& bin, const auto& hex) {
                         SrecCatBinaryToIntel(bin, hex, 255, LineEnd::CrLf);
                       });
                     }},
        ProducerCase{"Objcopy", [](const std::filesystem::path& dir) { return FromBinary(dir, "objcopy.hex", ObjcopyBinaryToIntel); }},
        ProducerCase{"Sdcc8051", [](const std::filesystem::path& dir) { return SdccCompile8051(dir); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
