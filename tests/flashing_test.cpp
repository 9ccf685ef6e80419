#include <chrono>
#include <gtest/gtest.h>

#include "programming/flashing.h"
#include "programming/load_error.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "sim_port.h"
#ifdef _WIN32
#include <windows.h>

#include "serial/system_message.h"
#endif
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::uint8_t> Bytes(const std::vector<TraceEntry>& trace) {
  std::vector<std::uint8_t> bytes;
  for (const auto& e : trace) bytes.push_back(e.Byte);
  return bytes;
}

// What the wire must carry for an image: erase, one program pair per byte, end.
std::vector<std::uint8_t> ExpectedWire(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> wire{CmdErase};
  for (auto b : image) {
    wire.push_back(CmdProgram);
    wire.push_back(b);
  }
  wire.push_back(CmdEnd);
  return wire;
}

std::vector<std::uint8_t> Counting(std::size_t n, std::uint8_t first = 0x10) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + 7 * i);
  return bytes;
}

// The window's side of a command: a chosen file (or a cancel), the Log and Label1.
class FlashingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SerialLink::ClockStart();
    log.Lines = {"Download ...", "COM2 geöffnet"};
  }

  void StartSim(SimOptions options = {}) {
    options.Baud = 0;
    sim.reset();
    sim.emplace(options);
    portMode = sim->Mode();
  }

  FlashOutcome Flash(const FlashCommand& command, std::optional<std::filesystem::path> file) {
    FlashingUi ui{log, [&](const char* pattern) {
                    patternShown = pattern;
                    return file;
                  },
                  [&](const std::string& caption) { label = caption; }};
    return RunFlashingSequence(command, portMode.c_str(), ui);
  }

  std::string FlashBin(const std::vector<std::uint8_t>& content) {
    EXPECT_EQ(Flash(FlashBinCommand, dir.Write("image.bin", content)), FlashOutcome::Uploaded);
    EXPECT_TRUE(sim->WaitForCompletedRuns(++runs, 5s));
    return label;
  }

  void ExpectNothingSentAndPortFree() {
    EXPECT_FALSE(sim->WaitForReceived(1, 200ms)) << "the programmer was sent something";
    ExpectPortFree();
  }

  void ExpectPortFree() {
    EXPECT_EQ(SerialLink::PortHandle, nullptr);
    EXPECT_TRUE(sim->IsFree());
  }

  TempDir dir;
  VectorLog log;
  std::string label = "untouched";
  std::string patternShown;
  std::optional<SimPort> sim;
  std::string portMode = AbsentPortMode();
  int runs = 0;
};

TEST_F(FlashingTest, ACleanRunCarriesTheProtocolAndLeavesTheImageInTheChip) {
  StartSim();
  const auto image = Counting(10);  // highest address 9: ten pairs
  EXPECT_EQ(FlashBin(image), " ");
  EXPECT_EQ(patternShown, "*.bin");

  const auto trace = sim->Trace();
  EXPECT_EQ(Bytes(trace), ExpectedWire(image));
  ASSERT_EQ(trace.size(), 22u);
  // The peer stamps a byte when it reads it, which adds a little jitter of its own to each gap.
  constexpr std::uint64_t PeerJitterUs = 500;
  EXPECT_GE(trace[1].Micros - trace[0].Micros, 20'000u - PeerJitterUs) << "20 ms after the erase";
  for (std::size_t pair = 3; pair + 1 < trace.size(); pair += 2)
    EXPECT_GE(trace[pair].Micros - trace[pair - 2].Micros, 5'000u - PeerJitterUs) << "5 ms between pairs, at " << pair;

  const auto chip = sim->Chip();
  EXPECT_EQ(std::vector<std::uint8_t>(chip.begin(), chip.begin() + 10), image);
  EXPECT_EQ(chip[10], 0xFF) << "nothing beyond the image is programmed";
  EXPECT_EQ(MismatchCount, 0);
  ExpectPortFree();
}

TEST_F(FlashingTest, TheLabelShowsTheLastMismatchAndClearsAfterACleanRun) {
  struct Case {
    std::set<std::uint32_t> wrong;
    const char* label;
    const char* summary;
  };
  const Case cases[] = {
      {{3, 7}, "7", "10 bytes sent, 2 not echoed back, the last at address 7"},
      {{0}, "0", "10 bytes sent, 1 not echoed back, the last at address 0"},
      {{}, " ", "10 bytes sent, all echoed back"},
      {{9}, "9", "10 bytes sent, 1 not echoed back, the last at address 9"},
      {{}, " ", "10 bytes sent, all echoed back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StartSim(SimOptions{.WrongEcho = c.wrong});
    runs = 0;
    EXPECT_EQ(FlashBin(Counting(10)), c.label);
    EXPECT_EQ(MismatchCount, static_cast<int>(c.wrong.size()));
    EXPECT_EQ(UploadSummary(), c.summary);
  }
}

TEST_F(FlashingTest, ASilentProgrammerFailsEveryAddress) {
  StartSim(SimOptions{.Silent = true});
  EXPECT_EQ(FlashBin(Counting(4)), "3");
  EXPECT_EQ(MismatchCount, 4);
  EXPECT_EQ(FailedAddress, 3);
}

TEST_F(FlashingTest, ALateAnswerFailsOnlyItsOwnAddress) {
  // 13 ms: after the 11 ms read time-out, before the next pair goes out.
  StartSim(SimOptions{.LateEchoMs = {{4, 13.0}}});
  EXPECT_EQ(FlashBin(Counting(12)), "4");
  EXPECT_EQ(MismatchCount, 1);
}

TEST_F(FlashingTest, FilesThatCannotBeUsedSendNothingAndFreeThePort) {
  StartSim();
  struct Case {
    std::string name;
    std::filesystem::path file;
    std::string message;
  };
#ifdef _WIN32
  // The system's own words: "The system cannot find the file specified." on Windows, wine's own there.
  const std::string missing = "Cannot open \"gone.bin\": " + SystemMessage(ERROR_FILE_NOT_FOUND);
  const std::string folder = "it is a folder, not a file";
#else
  const std::string missing = "Cannot open \"gone.bin\": No such file or directory";
  const std::string folder = "Is a directory";
#endif
  const Case cases[] = {
      {"missing", dir.Path() / "gone.bin", missing},
      {"directory", dir.Path(), folder},
      {"empty", dir.Write("empty.bin", std::string_view()), "empty.bin contains no data"},
      {"too large", dir.Write("big.bin", std::vector<std::uint8_t>(6000, 0x11)), "6000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Flash(FlashBinCommand, c.file);
      ADD_FAILURE() << "accepted";
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    ExpectNothingSentAndPortFree();
    EXPECT_EQ(label, "untouched");
  }
}

TEST_F(FlashingTest, AFileThatCannotBeOpenedLeavesTheLogAsItWas) {
  StartSim();
  const auto before = log.Lines;
  EXPECT_THROW(Flash(FlashBinCommand, dir.Path() / "gone.bin"), LoadError);
  EXPECT_EQ(log.Lines, before);
}

TEST_F(FlashingTest, ACancelledDialogSendsNothingAndChangesNothing) {
  StartSim();
  EXPECT_EQ(FlashBin(Counting(3)), " ");
  const auto image = ImageBuffer;
  const auto before = log.Lines;
  const auto received = sim->Trace().size();
  EXPECT_EQ(Flash(FlashBinCommand, std::nullopt), FlashOutcome::Cancelled);
  EXPECT_FALSE(sim->WaitForReceived(received + 1, 200ms));
  ExpectPortFree();
  EXPECT_EQ(log.Lines, before);
  EXPECT_EQ(ImageBuffer, image);
  EXPECT_EQ(HighestAddress, 2);
  EXPECT_EQ(label, " ");
}

TEST_F(FlashingTest, EachLoadStartsFromAnEmptyImage) {
  StartSim();
  FlashBin(std::vector<std::uint8_t>(10, 0xAA));
  FlashBin({0x01, 0x02});
  EXPECT_EQ(HighestAddress, 1);
  EXPECT_EQ(ImageBuffer[2], 0) << "left over from the earlier file";
}

TEST_F(FlashingTest, EraseSendsOneByteAndReadsNothing) {
  StartSim();
  EXPECT_TRUE(EraseCommand(portMode.c_str()));
  ASSERT_TRUE(sim->WaitForReceived(1, 5s));
  EXPECT_FALSE(sim->WaitForReceived(2, 100ms));
  EXPECT_EQ(Bytes(sim->Trace()), std::vector<std::uint8_t>{CmdErase});
  ExpectPortFree();
}

TEST_F(FlashingTest, EraseWithoutAProgrammerReturnsQuietly) {
  EXPECT_FALSE(EraseCommand(portMode.c_str()));
  EXPECT_EQ(SerialLink::PortHandle, nullptr);
}

TEST_F(FlashingTest, WithoutAPortEveryAddressFails) {
  EXPECT_EQ(Flash(FlashBinCommand, dir.Write("three.bin", Counting(3))), FlashOutcome::UploadedWithoutPort);
  EXPECT_EQ(label, "2");
  EXPECT_EQ(MismatchCount, 3);
}

}  // namespace
