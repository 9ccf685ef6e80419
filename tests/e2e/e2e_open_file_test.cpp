// `zelkaro FILE`, as a desktop's "Open with" starts it: the file is taken once the window is up,
// by the rules and questions of a drop, against zelkaro-programmer-sim.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex_producers.h"
#include "window_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using Bytes = std::vector<std::uint8_t>;
using hex_producers::SeededBinary;

class E2eOpenFile : public WindowTest {
 protected:
  // Started in the test's folder, so that a name may be given relative to it.
  ZelkaroWindow Open(const std::vector<std::string>& arguments) {
    return ZelkaroWindow({com1.string(), com2.string(), false, arguments, dir.Path()});
  }

  // Nothing reached the programmer before: an erase now is the first thing it ever gets.
  void ExpectNothingSentBefore(ZelkaroWindow& window, Simulator& sim) {
    window.Click(Control::Erase);
    EXPECT_EQ(window.NextReport(), "Erase: sent");
    EXPECT_EQ(sim.WaitForTrace(1), Bytes{0xFF});
  }
};

struct OpenedCase {
  const char* name;
  const char* fileName;
  bool hexFile;
  std::vector<std::string> arguments;  // FILE stands for the file's name, as given
  const char* report;
};
void PrintTo(const OpenedCase& c, std::ostream* os) { *os << c.name; }

class E2eOpenFlashes : public E2eOpenFile, public ::testing::WithParamInterface<OpenedCase> {};

TEST_P(E2eOpenFlashes, WithoutTheDialog) {
  const OpenedCase& c = GetParam();
  const Bytes image = SeededBinary(48, 23);
  const fs::path file = c.hexFile ? HexFile(c.fileName, image) : BinFile(c.fileName, image);
  Simulator sim(com2, dir.Path() / "sim");

  std::vector<std::string> arguments = c.arguments;
  for (auto& argument : arguments)
    if (argument == "FILE") argument = c.fileName;

  ZelkaroWindow window = Open(arguments);

  EXPECT_EQ(WithoutLateAnswers(window.NextReport()), c.report);
  EXPECT_EQ(sim.WaitForChip(), ChipWith(image));
  const Bytes expected = WireFor(image);
  EXPECT_EQ(sim.WaitForTrace(expected.size()), expected);
  EXPECT_TRUE(PortIsFree(com2));
  EXPECT_TRUE(window.Running()) << "the window stays after the file is flashed";
}

INSTANTIATE_TEST_SUITE_P(
    Files, E2eOpenFlashes,
    ::testing::Values(OpenedCase{"Hex", "blink.hex", true, {"FILE"}, "Flash hex: 48 bytes sent, all echoed back"},
                      OpenedCase{"Ihx", "blink.ihx", true, {"FILE"}, "Flash hex: 48 bytes sent, all echoed back"},
                      OpenedCase{"Bin", "blink.bin", false, {"FILE"}, "Flash bin: 48 bytes sent, all echoed back"},
                      // A name that looks like an option, after "--".
                      OpenedCase{"NamedLikeAnOption", "--blink.bin", false, {"--", "FILE"},
                                 "Flash bin: 48 bytes sent, all echoed back"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file names handed over, relative to the test's folder ("" is the folder itself).
struct RefusedCase {
  const char* name;
  std::vector<std::string> files;
  const char* report = nullptr;  // the terminal line, when the refusal has one
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class E2eOpenRefuses : public E2eOpenFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(E2eOpenRefuses, WithTheDropsBoxAndSendsNothing) {
  const RefusedCase& c = GetParam();
  dir.Write("notes.txt", std::string_view("not a program\n"));
  BinFile("a.bin", SeededBinary(16, 1));
  HexFile("b.hex", SeededBinary(16, 2));
  std::vector<std::string> files;
  for (const auto& name : c.files) files.push_back((dir.Path() / name).string());
  Simulator sim(com2, dir.Path() / "sim");

  ZelkaroWindow window = Open(files);

  if (c.report != nullptr) {
    EXPECT_EQ(WithoutLateAnswers(window.NextReport()), c.report);
  }
  const auto box = window.WaitForErrorBox();
  ASSERT_TRUE(box.has_value()) << "no box refused the file";
  EXPECT_TRUE(window.DismissErrorBox(*box));
  EXPECT_TRUE(sim.Trace().empty());
  ExpectNothingSentBefore(window, sim);
}

INSTANTIATE_TEST_SUITE_P(Files, E2eOpenRefuses,
                         ::testing::Values(RefusedCase{"TextFile", {"notes.txt"}},
                                           RefusedCase{"TwoFiles", {"a.bin", "b.hex"}},
                                           RefusedCase{"Folder", {""}},
                                           // Found missing when the flash reads it, before the chip is touched.
                                           RefusedCase{"MissingFile", {"gone.hex"},
                                                       "error: Cannot open \"gone.hex\": No such file or directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A HEX file without its end record asks first, as a dropped one does.
struct UnendedCase {
  const char* name;
  const char* answerKey;
  bool flashes;
  const char* report;
};
void PrintTo(const UnendedCase& c, std::ostream* os) { *os << c.name; }

class E2eOpenUnended : public E2eOpenFile, public ::testing::WithParamInterface<UnendedCase> {};

TEST_P(E2eOpenUnended, AsksBeforeFlashing) {
  const UnendedCase& c = GetParam();
  // Four data bytes at address 0, and no end record after them.
  const fs::path file = dir.Write("cut.hex", std::string_view(":0400000001020304F2\n"));
  const Bytes image{0x01, 0x02, 0x03, 0x04};
  Simulator sim(com2, dir.Path() / "sim");

  ZelkaroWindow window = Open({file.string()});

  const auto question = window.WaitForErrorBox();
  ASSERT_TRUE(question.has_value()) << "the window did not ask";
  window.PressKey(*question, c.answerKey);
  EXPECT_EQ(WithoutLateAnswers(window.NextReport()), std::string(c.report) + "; warning: cut.hex has no end record and may be incomplete");
  if (c.flashes) {
    EXPECT_EQ(sim.WaitForChip(), ChipWith(image));
    EXPECT_EQ(sim.WaitForTrace(WireFor(image).size()), WireFor(image));
  } else {
    EXPECT_TRUE(sim.Trace().empty()) << "a no sent nothing";
    ExpectNothingSentBefore(window, sim);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, E2eOpenUnended,
                         ::testing::Values(UnendedCase{"Yes", "Return", true, "Flash hex: 4 bytes sent, all echoed back"},
                                           UnendedCase{"No", "Escape", false, "Flash hex: cancelled"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
