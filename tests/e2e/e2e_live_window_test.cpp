// The built program while a command runs: the window answers the desktop and repaints its
// progress during a full upload; Stop, closing and SIGTERM end the upload after the current
// byte with the end byte sent and the port free; clicks on disabled controls are not replayed.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hex_producers.h"
#include "window_driver.h"
#include "x_client.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using hex_producers::SeededBinary;

constexpr std::size_t FullImage = 5001;
// A chip for the whole image. The simulator answers at once; the upload's 5 ms a byte still
// make a 5001-byte upload last 25 s, time enough to look, and the answers cannot come late on
// a busy machine.
const std::vector<std::string> FullChip{"--size", std::to_string(FullImage)};

std::uint32_t WindowId(const std::string& id) { return static_cast<std::uint32_t>(std::stoul(id)); }

// Erase, then the pairs a stopped upload sent, then the end byte: how many pairs that was.
std::optional<std::size_t> PairsBeforeTheEnd(const Bytes& trace) {
  if (trace.size() < 2 || trace.front() != 0xFF || trace.back() != 0x00 || trace.size() % 2 != 0) return std::nullopt;
  return (trace.size() - 2) / 2;
}

Bytes ChipHolding(const Bytes& image, std::size_t bytes, std::size_t size) {
  Bytes chip(size, 0xFF);
  std::copy(image.begin(), image.begin() + static_cast<long>(bytes), chip.begin());
  return chip;
}

class E2eLive : public WindowTest {
 protected:
  // Checks that the upload ended early and cleanly: the trace is erase, the first pairs of the
  // image and the end byte; the chip holds exactly those bytes; the report says how many.
  void ExpectStoppedCleanly(Simulator& sim, const Bytes& image, const std::string& report, const char* command) {
    const auto chip = sim.WaitForChip();
    const Bytes trace = sim.Trace();
    const auto pairs = PairsBeforeTheEnd(trace);
    ASSERT_TRUE(pairs.has_value()) << "the trace does not end with the end byte after whole pairs: " << trace.size();
    EXPECT_GT(*pairs, 0u);
    EXPECT_LT(*pairs, image.size());
    EXPECT_EQ(trace, WireFor(Bytes(image.begin(), image.begin() + static_cast<long>(*pairs))));
    ASSERT_TRUE(chip.has_value());
    EXPECT_EQ(*chip, ChipHolding(image, *pairs, chip->size())) << "the chip holds exactly the bytes before the stop";
    // A busy machine can make an answer miss its time-out, which the line then adds; what
    // matters here is where the upload stopped.
    const std::string stopped = std::string(command) + ": stopped after " + std::to_string(*pairs) + " of " +
                                std::to_string(image.size()) + " bytes; the chip holds a partial program";
    EXPECT_TRUE(report.starts_with(stopped)) << report;
    EXPECT_TRUE(PortIsFree(com2));
  }
};

TEST_F(E2eLive, DuringAFullUploadTheWindowAnswersRepaintsItsProgressAndStopEndsIt) {
  const Bytes image = SeededBinary(FullImage, 41);
  const fs::path file = HexFile("full.hex", image);
  Simulator sim(com2, dir.Path() / "sim", FullChip);
  ZelkaroWindow window({com1.string(), com2.string()});
  XClient x;
  const std::uint32_t main = WindowId(window.MainWindow());

  window.ChooseFile(Control::FlashHex, file);
  ASSERT_GE(sim.WaitForTrace(1 + 2 * 30).size(), 61u) << "the upload did not begin";

  // The desktop's ping, again and again while the worker sends: always answered in time.
  std::chrono::microseconds slowest{0};
  for (int ping = 0; ping < 10; ++ping) {
    const auto answered = x.Ping(main, 2s);
    ASSERT_TRUE(answered.has_value()) << "ping " << ping << " was not answered";
    slowest = std::max(slowest, *answered);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LE(slowest, 250ms) << "the slowest answer to a ping, in microseconds: " << slowest.count();
  RecordProperty("SlowestPingUs", static_cast<int>(slowest.count()));

  const std::string title = x.Title(main);
  const std::regex progress("Zelkaro \xE2\x80\x93 Flash hex: uploading [0-9]+/5001, [0-9]+:[0-9]{2} left");
  EXPECT_TRUE(std::regex_match(title, progress)) << title;
  // The strip under the buttons, where the progress bar is: 2 s later it shows more.
  const Bytes before = x.Grab(main, 16, 259, 297, 10);
  std::this_thread::sleep_for(2s);
  const Bytes after = x.Grab(main, 16, 259, 297, 10);
  EXPECT_NE(before, after) << "the progress bar did not move in 2 s";
  EXPECT_NE(x.Title(main), title);

  window.Click(Control::FlashHex);  // the running command's button reads "Stop" now
  const std::string report = window.NextReport();
  ExpectStoppedCleanly(sim, image, report, "Flash hex");
  const auto box = window.WaitForErrorBox();
  ASSERT_TRUE(box.has_value()) << "no box said the command was stopped";
  EXPECT_TRUE(window.DismissErrorBox(*box));
  EXPECT_TRUE(window.Running());
  EXPECT_FALSE(window.HoldsOpen(sim.SlavePath()));
}

struct CloseCase {
  const char* name;
  const char* answerKey;  // on the question box
  bool closes;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class E2eCloseMidUpload : public E2eLive, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(E2eCloseMidUpload, AsksFirstAndYesStopsThenCloses) {
  const CloseCase& c = GetParam();
  // Short enough to run to its end when the answer is no.
  const Bytes image = SeededBinary(300, 42);
  Simulator sim(com2, dir.Path() / "sim", FullChip);
  ZelkaroWindow window({com1.string(), com2.string()});
  XClient x;

  window.ChooseFile(Control::FlashBin, BinFile("image.bin", image));
  ASSERT_GE(sim.WaitForTrace(1 + 2 * 10).size(), 21u) << "the upload did not begin";
  x.RequestClose(WindowId(window.MainWindow()));
  const auto question = window.WaitForErrorBox();
  ASSERT_TRUE(question.has_value()) << "closing did not ask first";
  window.PressKey(*question, c.answerKey);

  const std::string report = window.NextReport();
  if (c.closes) {
    const auto status = window.Process().WaitExit(Patience);
    ASSERT_TRUE(status.has_value()) << "the program did not end after the command";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    ExpectStoppedCleanly(sim, image, report, "Flash bin");
  } else {
    EXPECT_TRUE(report.starts_with("Flash bin: 300 bytes sent")) << report;
    EXPECT_EQ(sim.WaitForChip(), ChipHolding(image, image.size(), FullImage));
    EXPECT_EQ(sim.Trace(), WireFor(image));
    EXPECT_TRUE(window.Running());
    EXPECT_TRUE(PortIsFree(com2));
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, E2eCloseMidUpload,
                         ::testing::Values(CloseCase{"Yes", "Return", true}, CloseCase{"No", "Escape", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(E2eLive, SigtermMidUploadStopsAfterTheCurrentByteAndExitsNonZero) {
  const Bytes image = SeededBinary(FullImage, 43);
  Simulator sim(com2, dir.Path() / "sim", FullChip);
  ZelkaroWindow window({com1.string(), com2.string()});

  window.ChooseFile(Control::FlashHex, HexFile("full.hex", image));
  ASSERT_GE(sim.WaitForTrace(1 + 2 * 20).size(), 41u) << "the upload did not begin";
  ::kill(window.Process().Pid(), SIGTERM);

  const auto status = window.Process().WaitExit(Patience);
  ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the program";
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by the signal itself, mid-byte";
  EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM);
  ExpectStoppedCleanly(sim, image, window.NextReport(), "Flash hex");
}

TEST_F(E2eLive, SigtermWhileTheFileDialogIsOpenClosesItSendsNothingAndExitsNonZero) {
  Simulator sim(com2, dir.Path() / "sim");
  ZelkaroWindow window({com1.string(), com2.string()});
  window.Click(Control::FlashBin);
  window.WaitForFileDialog();
  ::kill(window.Process().Pid(), SIGTERM);

  const auto status = window.Process().WaitExit(Patience);
  ASSERT_TRUE(status.has_value()) << "the open dialog kept the program alive";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << *status;
  EXPECT_EQ(window.NextReport(), "Flash bin: cancelled");
  EXPECT_TRUE(sim.Trace().empty());
  EXPECT_TRUE(PortIsFree(com2));
}

TEST_F(E2eLive, ControlsAreDisabledWhileACommandRunsAndClicksOnThemAreNotReplayed) {
  const Bytes image = SeededBinary(600, 44);  // 3 s of upload: the clicks land while it runs
  Simulator onCom2(com2, dir.Path() / "com2-sim", FullChip);
  Simulator onCom1(com1, dir.Path() / "com1-sim");
  ZelkaroWindow window({com1.string(), com2.string()});

  window.ChooseFile(Control::FlashHex, HexFile("image.hex", image));
  ASSERT_GE(onCom2.WaitForTrace(1 + 2 * 10).size(), 21u) << "the upload did not begin";
  window.Click(Control::Erase);
  window.Click(Control::Com1);
  window.Click(Control::FlashBin);

  const std::string report = window.NextReport();
  EXPECT_TRUE(report.starts_with("Flash hex: 600 bytes sent")) << report;
  std::this_thread::sleep_for(500ms);  // room for a replayed click to act
  EXPECT_EQ(onCom2.Trace(), WireFor(image)) << "no erase after the run";
  EXPECT_TRUE(onCom1.Trace().empty());
  EXPECT_EQ(XClient().Title(WindowId(window.MainWindow())), "Zelkaro") << "no command started by a replayed click";

  // The port choice is still COM2: the next erase goes there.
  window.Click(Control::Erase);
  EXPECT_EQ(window.NextReport(), "Erase: sent");
  Bytes expected = WireFor(image);
  expected.push_back(0xFF);
  EXPECT_EQ(onCom2.WaitForTrace(expected.size()), expected);
  EXPECT_TRUE(onCom1.Trace().empty());
}

}  // namespace
