/*
 * Runs whole flash and erase commands through RunCommand against a simulated programmer and checks
 * both ends: the bytes it received, its chip and the port on one side, the result, log and label
 * on the other. StartSim makes the simulator and points portMode at it, Run plays the front end,
 * and FlashBin also waits until the simulator has seen the run end, so its trace and chip can be
 * read. A test that never calls StartSim works against an absent port. The port handle,
 * ImageBuffer, HighestAddress and MismatchCount are shared program state that outlives a command,
 * so several tests run two commands in a row to catch leftovers.
 */
#include <atomic>
#include <chrono>
#include <map>
#include <gtest/gtest.h>

#include "programming/command_texts.h"
#include "programming/flashing.h"
#include "programming/load_error.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "sim_port.h"
#include "fake_observer.h"
#include "test_support.h"
#include "wire.h"

#ifdef _WIN32
#include <windows.h>

#include "serial/system_message.h"
#endif

using namespace std::chrono_literals;

namespace {

// Steps by 7 and wraps at 256, so any 256 bytes in a row are distinct and a byte that lands at the
// wrong address shows. From 0x10 it gives 0x10, 0x17, 0x1E and so on.
std::vector<std::uint8_t> Counting(std::size_t n, std::uint8_t first = 0x10) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + 7 * i);
  return bytes;
}

// The front end's side of a command: a chosen file (or a cancel), the answer to a question,
// the Log and Label1.
class FlashingTest : public ::testing::Test {
 protected:
  // The clock starts before any stage is timed. The two seeded lines let a test tell an untouched
  // log from an emptied one.
  void SetUp() override {
    SerialLink::ClockStart();
    log.Lines = {"Download ...", "COM2 geöffnet"};
  }

  // Overrides the caller's Baud with 0, so the wire adds no time of its own. Each new simulator
  // needs its portMode taken over here, and counts its completed runs from zero, which the runs
  // member does not follow by itself.
  void StartSim(SimOptions options = {}) {
    options.Baud = 0;
    sim.reset();
    sim.emplace(options);
    portMode = sim->Mode();
  }


  // No chosen file stands for a cancelled dialog. The label changes only when LabelCaption gives a
  // caption, so after a refused or cancelled command it still holds what was there before, as a
  // front end's would. The result is kept for the checks that follow.
  CommandResult Run(CommandKind kind, std::optional<std::filesystem::path> chosen = std::nullopt,
                    const CommandControl& control = {}) {
    observer.file = std::move(chosen);
    CommandRequest request(log);
    request.Kind = kind;
    request.PortMode = portMode;
    result = RunCommand(request, observer, control);
    if (const auto caption = LabelCaption(result)) label = *caption;
    return result;
  }

  CommandOutcome Flash(std::optional<std::filesystem::path> chosen, const CommandControl& control = {}) {
    return Run(CommandKind::FlashBin, std::move(chosen), control).Outcome;
  }

  // Waits for the total of completed runs on the current simulator, so a second call waits for 2.
  // A test that replaces the simulator must set runs back to 0 first.
  std::string FlashBin(const std::vector<std::uint8_t>& content) {
    EXPECT_EQ(Flash(dir.Write("image.bin", content)), CommandOutcome::Done);
    EXPECT_TRUE(sim->WaitForCompletedRuns(++runs, 5s));
    return label;
  }

  // Asks the command to stop once the stage has done that many bytes, as a Stop click would.
  CommandControl StopAt(CommandStage stage, std::uint64_t bytes) {
    CommandControl control;
    control.Stop = &stop;
    // Progress does not say which stage it counts for, so the stage is remembered here.
    // StopAt(Uploading, 4) therefore ignores the fourth byte of the load.
    control.StageBegins = [this](CommandStage s) { stage_ = s; };
    control.Progress = [this, stage, bytes](std::uint64_t done, std::uint64_t, std::uint32_t) {
      if (stage_ == stage && done == bytes) stop = true;
    };
    return control;
  }

  // Counts from the simulator's start, so it fits only a test in which nothing has been sent yet.
  // The 200 ms give a stray byte time to arrive.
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
  // A text no command in these tests sets, so finding it later proves that the label was left
  // alone.
  std::string label = "untouched";
  FakeObserver observer;
  CommandResult result;
  std::optional<SimPort> sim;
  // Names a port that is not there until StartSim replaces it.
  std::string portMode = AbsentPortMode();
  int runs = 0;
  std::atomic<bool> stop{false};
  CommandStage stage_ = CommandStage::Idle;
};

TEST_F(FlashingTest, ACleanRunCarriesTheProtocolAndLeavesTheImageInTheChip) {
  StartSim();
  const auto image = Counting(10);  // highest address 9: ten pairs
  std::map<CommandStage, double> began;
  CommandControl control;
  control.StageBegins = [&](CommandStage stage) { began[stage] = SerialLink::ClockElapsedMs(); };
  EXPECT_EQ(Flash(dir.Write("image.bin", image), control), CommandOutcome::Done);
  ASSERT_TRUE(sim->WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(label, " ");
  EXPECT_EQ(observer.patternShown, "*.bin");
  // The erase's pause, timed where it is kept. The peer cannot time it: a pseudo-terminal may
  // hand it the erase byte a scheduler tick late, and no answer holds the host back meanwhile.
  EXPECT_GE(began.at(CommandStage::Uploading) - began.at(CommandStage::Erasing), 20.0) << "20 ms after the erase";

  const auto trace = sim->Trace();
  EXPECT_EQ(TraceBytes(trace), WireFor(image));
  // One erase byte, ten pairs of CmdProgram and data, and one end byte: 1 + 20 + 1.
  ASSERT_EQ(trace.size(), 22u);
  // Each pair waits for the answer to the one before, so the peer sees the 5 ms pauses whole,
  // give or take the jitter of its own stamps.
  constexpr std::uint64_t PeerJitterUs = 500;
  // Index 0 is the erase and each pair starts at an odd index, so pair 3 is compared with pair 1.
  // The last one compared is 19, the tenth pair; the bound keeps out the end byte at 21. Each gap
  // must be at least 4,500 microseconds.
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
  // Clean rows follow failing ones, so a caption left from the row before would show. The row for
  // address 0 checks that a failure there is not taken for no failure.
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
    // The count must start again with each run: after the 2 of the first row, the second must give
    // 1, not 3.
    EXPECT_EQ(MismatchCount, static_cast<int>(c.wrong.size()));
    // Whether an answer is read late depends on how busy the machine is, so that part is kept out
    // of the comparison.
    EXPECT_EQ(WithoutLateAnswers(UploadSummary(result.Upload)), c.summary);
  }
}

TEST_F(FlashingTest, ASilentProgrammerFailsEveryAddress) {
  StartSim(SimOptions{.Silent = true});
  // The upload does not give up without answers: all four addresses are tried and fail, the last
  // being 3, and the end byte still completes the run.
  EXPECT_EQ(FlashBin(Counting(4)), "3");
  EXPECT_EQ(MismatchCount, 4);
  EXPECT_EQ(FailedAddress, 3);
}

TEST_F(FlashingTest, FilesThatCannotBeUsedSendNothingAndFreeThePort) {
  StartSim();
  struct Case {
    std::string name;
    std::filesystem::path file;
    std::string message;
  };
#ifdef _WIN32
  // The system's own words, which differ between Windows and wine.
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
  // One simulator serves all rows, which works because no row may send it anything.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Flash(c.file), CommandOutcome::Refused);
    EXPECT_NE(result.Error.find(c.message), std::string::npos) << result.Error;
    EXPECT_EQ(ReportLine(result), "error: " + result.Error);
    ExpectNothingSentAndPortFree();
    EXPECT_EQ(label, "untouched");
  }
}

TEST_F(FlashingTest, AFileThatCannotBeOpenedLeavesTheLogAsItWas) {
  StartSim();
  // A command that emptied the log before it had the file open would lose the two lines from
  // SetUp.
  const auto before = log.Lines;
  EXPECT_EQ(Flash(dir.Path() / "gone.bin"), CommandOutcome::Refused);
  EXPECT_EQ(log.Lines, before);
}

TEST_F(FlashingTest, ACancelledDialogSendsNothingAndChangesNothing) {
  StartSim();
  // Leaves an image, a highest address of 2 and a clean label behind, so there is something the
  // cancel could wrongly change.
  EXPECT_EQ(FlashBin(Counting(3)), " ");
  const auto image = ImageBuffer;
  const auto before = log.Lines;
  // Eight bytes by now, 1 + 6 + 1, so the check below waits for a ninth instead of using
  // ExpectNothingSentAndPortFree.
  const auto received = sim->Trace().size();
  EXPECT_EQ(Flash(std::nullopt), CommandOutcome::Cancelled);
  EXPECT_FALSE(sim->WaitForReceived(received + 1, 200ms));
  ExpectPortFree();
  EXPECT_EQ(log.Lines, before);
  EXPECT_EQ(ImageBuffer, image);
  EXPECT_EQ(HighestAddress, 2);
  EXPECT_EQ(label, " ");
}

TEST_F(FlashingTest, EachLoadStartsFromAnEmptyImage) {
  StartSim();
  // The longer file goes first: without clearing, address 2 would still hold 0xAA and the highest
  // address could stay at 9.
  FlashBin(std::vector<std::uint8_t>(10, 0xAA));
  FlashBin({0x01, 0x02});
  EXPECT_EQ(HighestAddress, 1);
  EXPECT_EQ(ImageBuffer[2], 0) << "left over from the earlier file";
}

TEST_F(FlashingTest, EraseSendsOneByteAndReadsNothing) {
  StartSim();
  EXPECT_EQ(Run(CommandKind::Erase).Outcome, CommandOutcome::Done);
  EXPECT_TRUE(result.PortOpened);
  EXPECT_EQ(ReportLine(result), "Erase: sent");
  ASSERT_TRUE(sim->WaitForReceived(1, 5s));
  // A second byte would be a repeated erase, which is only for a programmer left mid-pair.
  EXPECT_FALSE(sim->WaitForReceived(2, 100ms));
  EXPECT_EQ(TraceBytes(sim->Trace()), std::vector<std::uint8_t>{CmdErase});
  ExpectPortFree();
}

TEST_F(FlashingTest, EraseWithoutAProgrammerReturnsQuietly) {
  // RequirePort is not set, so an absent port does not fail the command; only PortOpened tells.
  EXPECT_EQ(Run(CommandKind::Erase).Outcome, CommandOutcome::Done);
  EXPECT_FALSE(result.PortOpened);
  EXPECT_EQ(SerialLink::PortHandle, nullptr);
}

TEST_F(FlashingTest, WithoutAPortEveryAddressFails) {
  // Uses Flash, as FlashBin would wait on a simulator that does not exist here. Addresses 0 to 2
  // all fail, hence label 2 and count 3.
  EXPECT_EQ(Flash(dir.Write("three.bin", Counting(3))), CommandOutcome::Done);
  EXPECT_FALSE(result.PortOpened);
  EXPECT_EQ(label, "2");
  EXPECT_EQ(MismatchCount, 3);
}

// ---- stopping, an unfinished earlier run, an incomplete file, a port that must open ----

TEST_F(FlashingTest, StopEndsTheUploadAfterTheCurrentByteAndStillSendsTheEnd) {
  StartSim();
  const auto image = Counting(10);
  EXPECT_EQ(Flash(dir.Write("image.bin", image), StopAt(CommandStage::Uploading, 4)), CommandOutcome::Stopped);
  ASSERT_TRUE(sim->WaitForCompletedRuns(1, 5s));

  const std::vector<std::uint8_t> sent(image.begin(), image.begin() + 4);
  // The same wire as for a complete four-byte file, end byte included, so the programmer is not
  // left waiting.
  EXPECT_EQ(TraceBytes(sim->Trace()), WireFor(sent));
  const auto chip = sim->Chip();
  EXPECT_EQ(std::vector<std::uint8_t>(chip.begin(), chip.begin() + 4), sent);
  EXPECT_EQ(chip[4], 0xFF);
  EXPECT_EQ(result.Upload.Sent, 4u);
  EXPECT_EQ(result.Upload.Total, 10u);
  // The number is the count of bytes sent, which is also the first address not programmed.
  EXPECT_EQ(label, "Stopped at 4");
  EXPECT_EQ(ReportLine(result), "Flash bin: stopped after 4 of 10 bytes; the chip holds a partial program");
  ExpectPortFree();
}

TEST_F(FlashingTest, StopWhileThePacedLoadRunsSendsNothingAtAll) {
  StartSim();
  // Loading comes before the erase, so a stop at its third byte leaves the chip's old program
  // alone.
  EXPECT_EQ(Flash(dir.Write("image.bin", Counting(40)), StopAt(CommandStage::Loading, 3)), CommandOutcome::StoppedLoading);
  ExpectNothingSentAndPortFree();
  EXPECT_EQ(label, "untouched");
  EXPECT_EQ(ReportLine(result), "Flash bin: stopped while loading image.bin; nothing was sent");
}

// A run that died between CmdProgram and its data byte leaves the programmer waiting for data:
// the next erase byte is taken for it, and answered.
void LeaveTheProgrammerMidPair(const std::string& portMode) {
  // The port is closed again so that the next command can take it; the programmer goes on waiting
  // for its data byte.
  SerialLink::PortOpen(portMode.c_str());
  SerialLink::PortWriteByte(CmdProgram);
  SerialLink::PortClose();
}

TEST_F(FlashingTest, AProgrammerLeftMidPairGetsASecondEraseAndTheImageLandsInPlace) {
  StartSim();
  FlashBin(Counting(6, 0x40));
  LeaveTheProgrammerMidPair(portMode);
  // The six-byte flash put 1 + 12 + 1 = 14 bytes on the wire, and the lone CmdProgram is the
  // fifteenth. Waiting for it keeps it out of the part of the trace compared below.
  ASSERT_TRUE(sim->WaitForReceived(15, 5s));
  const std::size_t before = sim->Trace().size();

  const auto image = Counting(5);
  FlashBin(image);
  EXPECT_TRUE(result.EraseRepeated);
  const auto trace = TraceBytes(sim->Trace());
  std::vector<std::uint8_t> wire{CmdErase};  // taken as the waiting data byte
  const auto normal = WireFor(image);
  wire.insert(wire.end(), normal.begin(), normal.end());
  EXPECT_EQ(std::vector<std::uint8_t>(trace.begin() + static_cast<long>(before), trace.end()), wire);
  const auto chip = sim->Chip();
  EXPECT_EQ(std::vector<std::uint8_t>(chip.begin(), chip.begin() + 5), image);
  // The earlier image was one byte longer and had 0x63 here, so 0xFF shows that the second erase
  // took effect.
  EXPECT_EQ(chip[5], 0xFF) << "the earlier image was erased";
  EXPECT_NE(ReportLine(result).find("the erase was sent again"), std::string::npos) << ReportLine(result);

  FlashBin(image);
  EXPECT_FALSE(result.EraseRepeated) << "a programmer in step gets one erase";
}

TEST_F(FlashingTest, EraseAlsoRepeatsItselfForAProgrammerLeftMidPair) {
  StartSim();
  FlashBin(Counting(6, 0x40));
  LeaveTheProgrammerMidPair(portMode);
  EXPECT_EQ(Run(CommandKind::Erase).Outcome, CommandOutcome::Done);
  EXPECT_TRUE(result.EraseRepeated);
  // The flash's 14 bytes, the lone CmdProgram, then the erase taken as data and the one sent
  // again.
  ASSERT_TRUE(sim->WaitForReceived(14 + 1 + 2, 5s));
  FlashBin({0x11});
  const auto chip = sim->Chip();
  EXPECT_EQ(chip[0], 0x11);
  EXPECT_EQ(chip[1], 0xFF) << "the earlier image was erased";
}

TEST_F(FlashingTest, AHexFileWithoutAnEndRecordIsFlashedOnlyWhenConfirmed) {
  StartSim();
  // An Intel HEX data record: 3 bytes at address 0, type 00, data 02 00 30. The checksum CB brings
  // the sum of all its bytes to 0 modulo 256. The file ends without a type 01 record.
  const auto cut = dir.Write("blink.hex", std::string(":03000000020030CB\n"));
  observer.answer = false;
  EXPECT_EQ(Run(CommandKind::FlashHex, cut).Outcome, CommandOutcome::Cancelled);
  EXPECT_EQ(observer.questions, std::vector<std::string>{"blink.hex has no end record and may be incomplete. Flash it anyway?"});
  ExpectNothingSentAndPortFree();

  observer.answer = true;
  EXPECT_EQ(Run(CommandKind::FlashHex, cut).Outcome, CommandOutcome::Done);
  ASSERT_TRUE(sim->WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(TraceBytes(sim->Trace()), WireFor({0x02, 0x00, 0x30}));
  // Confirming does not silence the matter: the report still carries the warning.
  EXPECT_EQ(WithoutLateAnswers(ReportLine(result)),
            "Flash hex: 3 bytes sent, all echoed back; warning: blink.hex has no end record and may be incomplete");

  observer.questions.clear();
  Run(CommandKind::FlashHex, dir.Write("whole.hex", std::string(":03000000020030CB\n:00000001FF\n")));
  EXPECT_TRUE(observer.questions.empty());
  EXPECT_FALSE(result.EndRecordMissing);
}

TEST_F(FlashingTest, APortThatMustOpenEndsTheCommandBeforeAnythingHappens) {
  const auto before = log.Lines;
  for (const CommandKind kind : {CommandKind::FlashBin, CommandKind::Erase}) {
    // A file is ready and the pattern is cleared, so a pattern found afterwards could only mean
    // that the command asked for a file.
    observer.file = dir.Write("three.bin", Counting(3));
    observer.patternShown.clear();
    CommandRequest request(log);
    request.Kind = kind;
    request.PortMode = portMode;
    // Set by hand because Run leaves it alone. With it, the absent port ends both commands as
    // PortNotOpened, where the tests above end as Done.
    request.RequirePort = true;
    const CommandResult r = RunCommand(request, observer);
    EXPECT_EQ(r.Outcome, CommandOutcome::PortNotOpened);
    EXPECT_TRUE(observer.patternShown.empty()) << "no file was asked for";
    EXPECT_EQ(log.Lines, before);
    EXPECT_FALSE(r.PortFailure.empty()) << "the reason is given";
    EXPECT_EQ(ReportLine(r), std::string(CommandName(kind)) + ": " + PortNameOf(portMode) + " did not open (" +
                                 r.PortFailure + "), nothing sent")
        << ReportLine(r);
    EXPECT_EQ(r.PortFailure, "no such device") << "the result says why, in the serial unit's words";
    EXPECT_NE(ReportLine(r).find(" did not open (no such device)"), std::string::npos) << ReportLine(r);
  }
}

}  // namespace
