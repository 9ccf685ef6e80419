// The built program under X with zelkaro-programmer-sim on its port: the commands as a user
// gives them, then programmers and lines that misbehave.
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hex_producers.h"
#include "window_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using Bytes = std::vector<std::uint8_t>;
using hex_producers::SeededBinary;

struct FlashCase {
  const char* name;
  Control command;
  bool hexFile;
  const char* report;
};
void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class E2eFlash : public WindowTest, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(E2eFlash, ProgramsTheImageWithThePlainProtocol) {
  const FlashCase& c = GetParam();
  const Bytes image = SeededBinary(48, 11);
  const fs::path file = c.hexFile ? HexFile("blink.hex", image) : BinFile("blink.bin", image);
  Simulator sim(com2, dir.Path() / "sim");
  ZelkaroWindow window({com1.string(), com2.string()});

  window.ChooseFile(c.command, file);

  EXPECT_EQ(WithoutLateAnswers(window.NextReport()), c.report);
  EXPECT_EQ(sim.WaitForChip(), ChipWith(image));
  const Bytes expected = WireFor(image);
  EXPECT_EQ(sim.WaitForTrace(expected.size()), expected);
  EXPECT_TRUE(PortIsFree(com2));
  EXPECT_FALSE(window.HoldsOpen(sim.SlavePath()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, E2eFlash,
    ::testing::Values(FlashCase{"HexFromSrecCat", Control::FlashHex, true, "Flash hex: 48 bytes sent, all echoed back"},
                      FlashCase{"Bin", Control::FlashBin, false, "Flash bin: 48 bytes sent, all echoed back"}),
    [](const auto& info) { return std::string(info.param.name); });

class E2eCommands : public WindowTest {};

TEST_F(E2eCommands, EraseSendsTheEraseByteAlone) {
  Simulator sim(com2, dir.Path() / "sim");
  ZelkaroWindow window({com1.string(), com2.string()});

  window.Click(Control::Erase);

  EXPECT_EQ(window.NextReport(), "Erase: sent");
  EXPECT_EQ(sim.WaitForTrace(1), Bytes{0xFF});
  EXPECT_TRUE(PortIsFree(com2));
  // A flashing after it starts right behind the erase byte: nothing else was sent in between.
  const Bytes image = SeededBinary(16, 12);
  window.ChooseFile(Control::FlashBin, BinFile("next.bin", image));
  EXPECT_EQ(WithoutLateAnswers(window.NextReport()), "Flash bin: 16 bytes sent, all echoed back");
  Bytes expected{0xFF};
  const Bytes run = WireFor(image);
  expected.insert(expected.end(), run.begin(), run.end());
  EXPECT_EQ(sim.WaitForTrace(expected.size()), expected);
}

// Escape on the file dialog of each command in turn: each ends as its own command, nothing sent.
TEST_F(E2eCommands, ACancelledDialogNamesItsOwnCommand) {
  Simulator sim(com2, dir.Path() / "sim");
  ZelkaroWindow window({com1.string(), com2.string()});

  for (const auto& [command, report] : {std::pair{Control::FlashHex, "Flash hex: cancelled"},
                                        std::pair{Control::FlashBin, "Flash bin: cancelled"},
                                        std::pair{Control::FlashHex, "Flash hex: cancelled"}}) {
    window.Click(command);
    ASSERT_TRUE(window.CancelDialog(window.WaitForFileDialog()));
    EXPECT_EQ(window.NextReport(), report);
  }
  EXPECT_TRUE(sim.Trace().empty());
  EXPECT_TRUE(PortIsFree(com2));
}

TEST_F(E2eCommands, TheChosenPortCarriesTheCommands) {
  Simulator onCom2(com2, dir.Path() / "com2-sim");
  Simulator onCom1(com1, dir.Path() / "com1-sim");
  ZelkaroWindow window({com1.string(), com2.string()});

  window.Click(Control::Com1);
  window.Click(Control::Erase);
  EXPECT_EQ(window.NextReport(), "Erase: sent");
  EXPECT_EQ(onCom1.WaitForTrace(1), Bytes{0xFF});

  window.Click(Control::Com2);
  window.Click(Control::Erase);
  EXPECT_EQ(window.NextReport(), "Erase: sent");
  EXPECT_EQ(onCom2.WaitForTrace(1), Bytes{0xFF});
  EXPECT_EQ(onCom1.Trace(), Bytes{0xFF}) << "COM1 was left out of the second erase";
}

// What goes wrong on the line, and when.
enum class Disruption {
  None,
  HoldPort,      // another program opens and locks the port after start-up
  RemoveDevice,  // the programmer goes away, link and all, after start-up
};

// What the first programmer received.
enum class Received {
  WholeRun,        // the whole protocol for the image
  FiveThenGone,    // erase and five program pairs: the device went away after their answers
  Nothing,
};

struct FaultCase {
  const char* name;
  std::vector<std::string> simFaults;
  Disruption disruption;
  Control command;
  const char* report;  // for the 32-byte image
  Received received;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

Bytes ExpectedTrace(Received received, const Bytes& image) {
  switch (received) {
    case Received::WholeRun: return WireFor(image);
    case Received::FiveThenGone: {
      Bytes bytes = WireFor(Bytes(image.begin(), image.begin() + 5));
      bytes.pop_back();  // no end byte goes to a port that went away
      return bytes;
    }
    case Received::Nothing: return {};
  }
  return {};
}

class E2eFaults : public WindowTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(E2eFaults, ShowTheLastFailedAddressAndTheWindowGoesOn) {
  const FaultCase& c = GetParam();
  const Bytes image = SeededBinary(32, 21);
  const fs::path file = c.command == Control::FlashHex ? HexFile("image.hex", image) : BinFile("image.bin", image);
  auto sim = std::make_unique<Simulator>(com2, dir.Path() / "first", c.simFaults);
  const std::string firstDevice = sim->SlavePath();
  ZelkaroWindow window({com1.string(), com2.string()});

  std::optional<PortHolder> holder;
  if (c.disruption == Disruption::HoldPort) holder.emplace(com2);
  if (c.disruption == Disruption::RemoveDevice) {
    sim->Process().Stop();
    ASSERT_FALSE(fs::exists(fs::symlink_status(com2))) << "the simulator left its link behind";
  }

  window.ChooseFile(c.command, file);

  // Late answers are this row's to count only where it makes some late; a loaded machine may
  // read more of them late, rightly.
  const std::string report = window.NextReport();
  EXPECT_EQ(WithoutLateAnswers(report), WithoutLateAnswers(c.report));
  if (std::string_view(c.report).find("answered late") != std::string_view::npos) {
    EXPECT_NE(report.find("answered late"), std::string::npos) << report;
  }
  ASSERT_TRUE(window.Running());
  const Bytes expected = ExpectedTrace(c.received, image);
  if (c.received == Received::FiveThenGone) {
    EXPECT_TRUE(sim->Process().WaitExit(Patience)) << "the simulator exits once it has gone";
    EXPECT_EQ(sim->Trace(), expected);
    // As after Stop, a box says where the chip was left.
    const auto box = window.WaitForErrorBox();
    ASSERT_TRUE(box.has_value()) << "no box said the port went away";
    EXPECT_TRUE(window.DismissErrorBox(*box));
  } else {
    EXPECT_EQ(sim->WaitForTrace(expected.size()), expected);
  }
  if (c.received == Received::WholeRun)
    EXPECT_EQ(sim->WaitForChip(), ChipWith(image)) << "the programmer stores what it fails to echo";
  else
    EXPECT_FALSE(sim->Chip().has_value()) << "no run reached its end";
  EXPECT_FALSE(window.HoldsOpen(firstDevice)) << "the port is closed after the command";

  // The next command works once the line is healthy again: the held port released, or a
  // programmer without faults back on the same name.
  holder.reset();
  if (!c.simFaults.empty() || c.disruption == Disruption::RemoveDevice) {
    sim.reset();
    sim = std::make_unique<Simulator>(com2, dir.Path() / "second");
  }
  const Bytes next = SeededBinary(24, 22);
  window.ChooseFile(Control::FlashBin, BinFile("next.bin", next));
  EXPECT_EQ(WithoutLateAnswers(window.NextReport()), "Flash bin: 24 bytes sent, all echoed back");
  EXPECT_EQ(sim->WaitForChip(), ChipWith(next));
  // For the held port this is the programmer that was there all along: the run must be all it got.
  const Bytes run = WireFor(next);
  EXPECT_EQ(sim->WaitForTrace(run.size()), run);
  EXPECT_TRUE(PortIsFree(com2));
  EXPECT_FALSE(window.HoldsOpen(sim->SlavePath()));
  EXPECT_TRUE(window.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, E2eFaults,
    ::testing::Values(
        FaultCase{"SilentProgrammer",
                  {"--silent"},
                  Disruption::None,
                  Control::FlashBin,
                  "Flash bin: 32 bytes sent, 32 not echoed back, the last at address 31",
                  Received::WholeRun},
        FaultCase{"WrongEchoesAt3And7",
                  {"--wrong-echo", "3,7"},
                  Disruption::None,
                  Control::FlashHex,
                  "Flash hex: 32 bytes sent, 2 not echoed back, the last at address 7",
                  Received::WholeRun},
        FaultCase{"LateEchoAt9",
                  {"--late-echo", "9:30"},
                  Disruption::None,
                  Control::FlashBin,
                  "Flash bin: 32 bytes sent, all echoed back; 1 answered late",
                  Received::WholeRun},
        FaultCase{"UnpluggedAfterFiveBytes",
                  {"--unplug-after", "5"},
                  Disruption::None,
                  Control::FlashBin,
                  "Flash bin: COM2 went away after 5 of 32 bytes; the chip holds a partial program",
                  Received::FiveThenGone},
        FaultCase{"PortHeldByAnotherProgram", {}, Disruption::HoldPort, Control::FlashBin,
                  "Flash bin: COM2 did not open (busy: held by another program); all 32 bytes count as failed",
                  Received::Nothing},
        FaultCase{"DeviceGoneAfterStartUp", {}, Disruption::RemoveDevice, Control::FlashBin,
                  "Flash bin: COM2 did not open (no such device); all 32 bytes count as failed", Received::Nothing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
