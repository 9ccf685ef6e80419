// The built zelkaro-cli against the built zelkaro-programmer-sim, as a terminal, a Makefile or a
// production line runs it: what reaches the programmer, the result lines, the exit codes.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli_process.h"
#include "hex_producers.h"
#include "platform/uucp_lock.h"
#include "programming/flashing.h"
#include "programming/sha256.h"
#include "programming/vector_log.h"
#include "test_support.h"
#include "zelkaro/version.h"

namespace {

namespace fs = std::filesystem;
using namespace cli_test;
using hex_producers::SeededBinary;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

fs::path Write(const fs::path& path, const std::string& content) {
  hex_producers::WriteAll(path, content);
  return path;
}

// srec_cat's Intel HEX of the image, 16 data bytes a record.
std::string SrecCatHex(const fs::path& dir, const Bytes& image) {
  // Both files keep fixed names in dir and are overwritten by the next call, so the text is
  // returned for the caller to save under its own name. 40 bytes become data records of 16, 16 and
  // 8.
  hex_producers::WriteAll(dir / "source.bin", Text(image));
  hex_producers::SrecCatBinaryToIntel(dir / "source.bin", dir / "source.hex", 16, hex_producers::LineEnd::Lf);
  return Text(hex_producers::ReadAll(dir / "source.hex"));
}

class CliProgram : public ::testing::Test {
 protected:
  // ZELKARO_PORT empty: a default port list of the machine's does not reach the tests.
  std::vector<std::string> Env() const {
    return {"ZELKARO_COM1=" + com1.string(), "ZELKARO_COM2=" + com2.string(), "ZELKARO_PORT="};
  }
  CliRun Cli(const std::vector<std::string>& args) const { return RunCli({args, Env()}); }
  fs::path Bin(const std::string& name, const Bytes& image) const { return Write(dir.Path() / name, Text(image)); }

  TempDir dir;
  fs::path com1 = dir.Path() / "com1";
  fs::path com2 = dir.Path() / "com2";
  const Bytes image = SeededBinary(40, 11);
};

// One port, one command: what reaches the programmer and the one line that says how it went.
struct Flashing {
  const char* name;
  std::vector<std::string> faults;  // of the simulator
  const char* file;                 // made from the image: .bin raw, .hex by srec_cat
  std::vector<std::string> options;
  int exitCode;
  bool onStderr;
  const char* line;
};
// GoogleTest finds this by argument type and prints the row's name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const Flashing& c, std::ostream* os) { *os << c.name; }

class CliFlashing : public CliProgram, public ::testing::WithParamInterface<Flashing> {};

// Runs one row and checks the wire, both streams and the port. The file's ending picks how the
// image is written, and the expected wire is the same for each row: a wrong or absent echo changes
// the report, not what is sent.
TEST_P(CliFlashing, WireLineAndExitCode) {
  const Flashing& c = GetParam();
  std::vector<std::string> simOptions{"--baud", "0"};
  simOptions.insert(simOptions.end(), c.faults.begin(), c.faults.end());
  SimProcess sim(com2, simOptions);
  const std::string file = c.file;
  std::vector<std::string> args{"flash"};
  if (file.ends_with(".hex"))
    args.push_back(Write(dir.Path() / file, SrecCatHex(dir.Path(), image)).string());
  else
    args.push_back(Bin(file, image).string());
  args.insert(args.end(), c.options.begin(), c.options.end());

  const CliRun run = Cli(args);
  EXPECT_EQ(run.ExitCode, c.exitCode) << run.Err;
  // An empty expectation means no output, not an empty line, so the newline is added only to a
  // text.
  const std::string line = *c.line != '\0' ? std::string(c.line) + "\n" : "";
  EXPECT_EQ(c.onStderr ? run.Err : run.Out, line);
  EXPECT_EQ(c.onStderr ? run.Out : run.Err, "") << "no bar and nothing else off a terminal";
  const Bytes wire = WireFor(image);
  EXPECT_EQ(sim.WaitForTrace(wire.size()), wire);
  // Asked while the simulator still runs, so the port is free because the program let go of it.
  EXPECT_TRUE(PortIsFree(com2));
}

// No row names a port, so these also fix COM2 as the default. Failed addresses next to each other
// join into a range: 3, 7, 20, 21, 22 is listed as 3, 7, 20-22 and counted as 5. A failure goes to
// stderr with exit code 1, and --quiet drops only the line of a success.
INSTANTIATE_TEST_SUITE_P(
    Rows, CliFlashing,
    ::testing::Values(
        Flashing{"BinAllEchoed", {}, "image.bin", {}, 0, false, "COM2: Flash bin: 40 bytes sent, all echoed back"},
        Flashing{"HexAllEchoed", {}, "image.hex", {}, 0, false, "COM2: Flash hex: 40 bytes sent, all echoed back"},
        Flashing{"FormatGivenForAnOddName", {}, "image.dat", {"--format", "bin"}, 0, false,
                 "COM2: Flash bin: 40 bytes sent, all echoed back"},
        Flashing{"WrongEchoesListedAsRanges", {"--wrong-echo", "3,7,20,21,22"}, "image.bin", {}, 1, true,
                 "COM2: Flash bin: 40 bytes sent, 5 not echoed back, the last at address 22; not echoed back: 3, 7, "
                 "20-22"},
        Flashing{"SilentProgrammer", {"--silent"}, "image.bin", {}, 1, true,
                 "COM2: Flash bin: 40 bytes sent, 40 not echoed back, the last at address 39; not echoed back: 0-39"},
        Flashing{"QuietSaysNothingWhenAllIsWell", {}, "image.bin", {"--quiet"}, 0, false, ""},
        Flashing{"QuietStillSaysWhatFailed", {"--no-echo", "0"}, "image.bin", {"--quiet"}, 1, true,
                 "COM2: Flash bin: 40 bytes sent, 1 not echoed back, the last at address 0; not echoed back: 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs without the COM variables: the path alone leads to the port, and it also serves as the
// port's name in the result line.
TEST_F(CliProgram, ADevicePathIsAPortToo) {
  SimProcess sim(dir.Path() / "ttyUSB7");
  const CliRun run = RunCli({{"flash", Bin("image.bin", image).string(), "--port", sim.Link().string()}});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, sim.Link().string() + ": Flash bin: 40 bytes sent, all echoed back\n");
  EXPECT_EQ(sim.WaitForTrace(WireFor(image).size()), WireFor(image));
}

// A whole erase is the single byte FF, with neither data pairs nor the end byte 00 that closes an
// upload.
TEST_F(CliProgram, EraseSendsTheEraseByteOnly) {
  SimProcess sim(com2);
  const CliRun run = Cli({"erase"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "COM2: Erase: sent\n");
  EXPECT_EQ(sim.WaitForTrace(1), Bytes{0xFF});
}

TEST_F(CliProgram, AHexFileWithoutEndRecordIsFlashedWithAWarning) {
  SimProcess sim(com2);
  std::string text = SrecCatHex(dir.Path(), image);
  // Cuts from the end record to the end of the text. If the record were not found, erase would
  // throw and the test would fail here rather than flash a complete file.
  text.erase(text.find(":00000001FF"));
  const fs::path file = Write(dir.Path() / "cut.hex", text);
  const CliRun run = Cli({"flash", file.string()});
  // The upload counts as a success, yet its line comes on stderr because it carries a warning.
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Err, "COM2: Flash hex: 40 bytes sent, all echoed back; warning: cut.hex has no end record and may be "
                     "incomplete\n");
  EXPECT_EQ(sim.WaitForTrace(WireFor(image).size()), WireFor(image));
}

// Input that ends the command before anything is sent: exit 2, nothing on the wire, the port
// free. Command-line mistakes and every kind of refused file alike.
struct Refusal {
  const char* name;
  std::vector<std::string> args;  // "@" is replaced by the file the row makes
  // Null in rows without an @ argument, since it is called only for one. The lambdas in the rows
  // capture nothing, which is what lets them convert to this plain pointer.
  fs::path (*make)(const fs::path& dir);
  const char* says;
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class CliRefusal : public CliProgram, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CliRefusal, NothingIsSentAndThePortIsFree) {
  const Refusal& c = GetParam();
  SimProcess sim(com2);
  std::vector<std::string> args = c.args;
  for (auto& arg : args)
    if (arg == "@") arg = c.make(dir.Path()).string();
  const CliRun run = Cli(args);
  EXPECT_EQ(run.ExitCode, 2) << run.Err;
  EXPECT_TRUE(Has(run.Err, c.says)) << run.Err;
  EXPECT_EQ(run.Out, "");
  EXPECT_TRUE(PortIsFree(com2));
  EXPECT_EQ(sim.Trace(), Bytes{}) << "nothing may reach the programmer";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliRefusal,
    ::testing::Values(
        Refusal{"UnknownExtension", {"flash", "@"}, [](const fs::path& d) { return Write(d / "a.s19", "S0"); },
                "a.s19: cannot tell the format from the name"},
        Refusal{"UnknownOption", {"flash", "image.bin", "--force"}, nullptr, "flash: unknown option \"--force\""},
        Refusal{"NotAPort", {"erase", "--port", "usb0"}, nullptr, "--port: \"usb0\" is not a port"},
        Refusal{"BadFormatPointsAtItsCommandsHelp", {"check", "a.hex", "--format", "s19"}, nullptr,
                "\"s19\" is neither hex nor bin\nTry 'zelkaro-cli check --help'."},
        // A usage error repeats the user's words, escaped: the terminal is not cleared.
        Refusal{"EscapeInAUsageError", {"erase", "--port", "usb\x1b[2J0"}, nullptr,
                "--port: \"usb\\x1B[2J0\" is not a port"},
        Refusal{"MissingFile", {"flash", "@"}, [](const fs::path& d) { return d / "missing.bin"; },
                "zelkaro-cli: error: cannot open \"missing.bin\": No such file or directory\n"},
        Refusal{"EmptyFile", {"flash", "@"}, [](const fs::path& d) { return Write(d / "empty.bin", ""); },
                "zelkaro-cli: error: empty.bin contains no data"},
        Refusal{"NewlineInTheNameStaysOneLine", {"flash", "@"},
                [](const fs::path& d) { return Write(d / "two\nlines.bin", ""); },
                "zelkaro-cli: error: two\\nlines.bin contains no data\n"},
        Refusal{"OversizedBinary", {"flash", "@"},
                [](const fs::path& d) { return Write(d / "big.bin", Text(SeededBinary(6000, 32))); },
                "big.bin: 6000 bytes do not fit the 5001-byte image"},
        Refusal{"ChecksumMismatch", {"flash", "@"},
                [](const fs::path& d) { return Write(d / "sum.hex", ":03000000020030CA\n:00000001FF\n"); },
                "zelkaro-cli: error: sum.hex, line 1: checksum mismatch"},
        Refusal{"TruncatedHex", {"flash", "@"},
                [](const fs::path& d) {
                  std::string text = SrecCatHex(d, SeededBinary(32, 34));
                  text.resize(text.find('\n', text.find('\n') + 1) + 21);
                  return Write(d / "cut.hex", text);
                },
                "cut.hex, line 3: record is shorter than its byte count says"},
        Refusal{"CheckOfABadFile", {"check", "@"},
                [](const fs::path& d) { return Write(d / "noise.hex", Text(SeededBinary(512, 33))); },
                "zelkaro-cli: error: noise.hex, line 1: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole invocations: stdout, stderr and the exit code, word for word. In the rows, {file} is an
// image that exists, {missing} one that does not, {com1} and {com2} the ports' devices; an
// expected stream starting with '~' need only hold the rest.
struct Invocation {
  const char* name;
  bool programmer;  // a simulator behind COM2
  std::vector<std::string> args;
  int exitCode;
  const char* out;
  const char* err;
};
void PrintTo(const Invocation& c, std::ostream* os) { *os << c.name; }

class CliInvocation : public CliProgram, public ::testing::WithParamInterface<Invocation> {
 protected:
  // Puts the test's own paths in place of the marks, in arguments and expected texts alike. Each
  // search starts again from the front, so a value must not contain its own mark or the loop would
  // not end.
  std::string Filled(std::string text) const {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{file}", file.string()},
                                      {"{missing}", (dir.Path() / "missing.bin").string()},
                                      {"{com1}", com1.string()}, {"{com2}", com2.string()}})
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), value);
    return text;
  }
  // Without the '~' the whole stream must match, so an empty expectation asserts that nothing was
  // written. The marks are filled in first, which lets a partial text hold a path too.
  void ExpectStream(const std::string& got, const char* want, const char* stream) const {
    const std::string text = Filled(want);
    if (text.starts_with("~"))
      EXPECT_TRUE(Has(got, text.substr(1))) << stream << ": " << got;
    else
      EXPECT_EQ(got, text) << stream;
  }
  fs::path file = Bin("image.bin", image);
};

TEST_P(CliInvocation, StreamsAndExitCode) {
  const Invocation& c = GetParam();
  // Left empty for rows without a programmer: the link at COM2 then does not exist and opening it
  // fails. Otherwise it lives until the test ends, past the run it serves.
  std::optional<SimProcess> sim;
  if (c.programmer) sim.emplace(com2);
  std::vector<std::string> args;
  for (const auto& arg : c.args) args.push_back(Filled(arg));
  const CliRun run = Cli(args);
  EXPECT_EQ(run.ExitCode, c.exitCode) << run.Err;
  ExpectStream(run.Out, c.out, "stdout");
  ExpectStream(run.Err, c.err, "stderr");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliInvocation,
    ::testing::Values(
        Invocation{"ShortVersion", false, {"-V"}, 0, "~zelkaro-cli ", ""},
        Invocation{"ShortHelpOfACommand", false, {"erase", "-h"}, 0, "~usage: zelkaro-cli erase [-p|--port P]", ""},
        Invocation{"ShortPortJoined", true, {"erase", "-pCOM2"}, 0, "COM2: Erase: sent\n", ""},
        Invocation{"ShortPortApartAndQuiet", true, {"erase", "-p", "com2", "-q"}, 0, "", ""},
        // COM1, not the default COM2: the port at the end of a group is taken.
        Invocation{"GroupedFlagsWithAPortLast", false, {"erase", "-qjpCOM1"}, 3,
                   "~\"port\":\"COM1\",\"device\":\"{com1}\",\"command\":\"erase\"",
                   "zelkaro-cli: error: COM1 ({com1}) did not open: no such device; nothing sent\n"},
        Invocation{"ShortFormat", true, {"flash", "{file}", "-f", "bin"}, 0,
                   "COM2: Flash bin: 40 bytes sent, all echoed back\n", ""},
        Invocation{"FormatTwice", true, {"flash", "{file}", "-f", "bin", "--format=bin"}, 2, "",
                   "zelkaro-cli: error: --format is given twice; give it once\nTry 'zelkaro-cli flash --help'.\n"},
        Invocation{"UnknownShortLetter", false, {"erase", "-x"}, 2, "",
                   "zelkaro-cli: error: erase: unknown option \"-x\"\nTry 'zelkaro-cli erase --help'.\n"},
        Invocation{"TheWorkersOptionIsNoUsersOption", false, {"check", "{file}", "--worker"}, 2, "",
                   "zelkaro-cli: error: check: unknown option \"--worker\"\nTry 'zelkaro-cli check --help'.\n"},
        Invocation{"UsageErrorInJson", false, {"flash", "--bogus", "-j"}, 2,
                   "~\"command\":\"flash\",\"outcome\":\"usage-error\",\"exit_code\":2,",
                   "zelkaro-cli: error: flash: unknown option \"--bogus\"\nTry 'zelkaro-cli flash --help'.\n"},
        Invocation{"UsageErrorWithoutACommandInJson", false, {"--json"}, 2, "~{\"schema\":1,\"command\":null,",
                   "zelkaro-cli: error: no command given\nTry 'zelkaro-cli --help'.\n"},
        Invocation{"GlobalOptionsBeforeTheCommand", true, {"-q", "-p", "COM1", "flash", "{file}", "-p", "COM2"}, 3, "",
                   "zelkaro-cli: error: COM1 ({com1}) did not open: no such device; nothing sent\n"},
        Invocation{"AForgottenPortNameIsAUsageError", true, {"-p", "-q", "erase"}, 2, "",
                   "zelkaro-cli: error: --port: needs a value, got the option \"-q\"; a port whose name starts with "
                   "'-' takes --port=NAME\nTry 'zelkaro-cli erase --help'.\n"},
        Invocation{"AUsbSerialNotPluggedInIsAPortThatDidNotOpen", false, {"flash", "{file}", "-p", "usb:ZELKARO-NONE"},
                   3, "",
                   "zelkaro-cli: error: usb:ZELKARO-NONE did not open: no serial port with that USB serial is plugged "
                   "in (zelkaro-cli ports lists them); nothing sent\n"},
        Invocation{"APortThatDoesNotOpenNamesItsDevice", false, {"erase"}, 3, "",
                   "zelkaro-cli: error: COM2 ({com2}) did not open: no such device; nothing sent\n"},
        // No programmer either: the file is refused before any port is tried.
        Invocation{"AMissingFileBeforeThePort", false, {"flash", "{missing}"}, 2, "",
                   "zelkaro-cli: error: cannot open \"missing.bin\": No such file or directory\n"},
        Invocation{"AMissingFileInJson", false, {"flash", "{missing}", "--port", "COM1", "-p", "COM2", "-j"}, 2,
                   "~\"outcome\":\"refused\",\"exit_code\":2,",
                   "zelkaro-cli: error: cannot open \"missing.bin\": No such file or directory\n"},
        Invocation{"ARefusedCheckInJson", false, {"check", "{missing}", "--json"}, 2,
                   "~\"command\":\"check\",\"file\":\"{missing}\",\"format\":\"bin\",",
                   "zelkaro-cli: error: cannot open \"missing.bin\": No such file or directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliProgram, APortThatDoesNotExistIsExit3WithNothingLoaded) {
  const CliRun run = Cli({"flash", Bin("image.bin", image).string()});  // no simulator behind COM2
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Err, "zelkaro-cli: error: COM2 (" + com2.string() + ") did not open: no such device; nothing sent\n");
}

// --retries: a board whose bytes failed is erased and flashed again, each failed try a warning
// with its addresses, the result the last try's; in this process and in workers alike.
TEST_F(CliProgram, RetriesFlashAFailedBoardAgain) {
  const fs::path file = Bin("image.bin", image);
  const std::string warning =
      "zelkaro-cli: warning: try 1 of 3 failed: COM2: Flash bin: 40 bytes sent, 2 not echoed back, the last at "
      "address 7; not echoed back: 3, 7; erasing and flashing again\n";
  Bytes twice = WireFor(image);
  twice.insert(twice.end(), twice.begin(), twice.end());
  {
    SimProcess sim(com2, {"--baud", "0", "--wrong-echo", "3,7", "--faulty-runs", "1"});
    const CliRun run = Cli({"flash", file.string(), "--retries", "2", "--json"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, warning);
    EXPECT_TRUE(Has(run.Out, "\"outcome\":\"ok\",\"exit_code\":0,")) << run.Out;
    EXPECT_TRUE(Has(run.Out, "\"failed\":[],") && Has(run.Out, "\"try\":2,")) << run.Out;
    EXPECT_TRUE(Has(run.Out, "all echoed back (on try 2)\"}")) << run.Out;
    EXPECT_EQ(sim.WaitForTrace(twice.size()), twice) << "erased and flashed again, the whole image";
  }
  {
    // Failing every time: as many tries as allowed, the last one reported.
    SimProcess sim(com2, {"--baud", "0", "--wrong-echo", "3,7"});
    const CliRun run = Cli({"flash", file.string(), "--retries", "1"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err, "zelkaro-cli: warning: try 1 of 2 failed: COM2: Flash bin: 40 bytes sent, 2 not echoed back, "
                       "the last at address 7; not echoed back: 3, 7; erasing and flashing again\n"
                       "COM2: Flash bin: 40 bytes sent, 2 not echoed back, the last at address 7; not echoed back: "
                       "3, 7 (on try 2)\n");
    EXPECT_EQ(sim.WaitForTrace(twice.size()), twice);
  }
  {
    // Two ports, each in its own worker: the retried one and one that needs no retry.
    SimProcess retried(com2, {"--baud", "0", "--wrong-echo", "3,7", "--faulty-runs", "1"});
    SimProcess good(com1);
    const CliRun run = Cli({"flash", file.string(), "-p", "COM2", "-p", "COM1", "--retries", "2"});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Err, warning);
    EXPECT_EQ(run.Out, "COM2: Flash bin: 40 bytes sent, all echoed back (on try 2)\n"
                       "COM1: Flash bin: 40 bytes sent, all echoed back\n");
    EXPECT_EQ(good.WaitForTrace(WireFor(image).size()), WireFor(image));
  }
  // A port that did not open is not tried again.
  const CliRun absent = Cli({"flash", file.string(), "--retries", "3"});
  EXPECT_EQ(absent.ExitCode, 3);
  EXPECT_FALSE(Has(absent.Err, "warning")) << absent.Err;
}

// --wait-for-port: a port that appears after a second is waited for and used; one that never
// does ends as a port that did not open, once the time is up; a busy one is not waited for.
TEST_F(CliProgram, WaitForPortWaitsForAPortThatIsNotThereYet) {
  const fs::path late = dir.Path() / "ttyUSB-late";
  CliProcess cli({{"erase", "-p", late.string(), "--wait-for-port", "30"}, Env()});
  std::this_thread::sleep_for(std::chrono::seconds(1));
  SimProcess sim(late);
  const CliRun run = cli.Finish();
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "zelkaro-cli: waiting up to 30 s for " + late.string() + " to appear\n");
  EXPECT_EQ(run.Out, late.string() + ": Erase: sent\n");
  EXPECT_EQ(sim.WaitForTrace(1), Bytes{0xFF});

  const auto started = std::chrono::steady_clock::now();
  const CliRun never = Cli({"erase", "--wait-for-port=1.5"});
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
  EXPECT_EQ(never.ExitCode, 3);
  EXPECT_EQ(never.Err, "zelkaro-cli: waiting up to 1.5 s for COM2 to appear\nzelkaro-cli: error: COM2 (" + com2.string() +
                           ") did not open: no such device; nothing sent\n");

  SimProcess busy(com2);
  PortHolder other(com2);
  const CliRun held = Cli({"erase", "--wait-for-port", "600"});
  EXPECT_EQ(held.ExitCode, 3);
  EXPECT_EQ(held.Err, "zelkaro-cli: error: COM2 (" + com2.string() +
                          ") did not open: busy: held by another program; nothing sent\n")
      << "no wait for a port that is there";
}

// ZELKARO_PORT names the ports when no --port does, a list for several; --port wins.
TEST_F(CliProgram, ZelkaroPortIsTheDefaultPort) {
  SimProcess first(com1);
  SimProcess second(dir.Path() / "ttyUSB3");
  auto env = Env();
  env.back() = "ZELKARO_PORT=com1," + second.Link().string();
  const CliRun both = RunCli({{"erase"}, env});
  EXPECT_EQ(both.ExitCode, 0) << both.Err;
  EXPECT_EQ(both.Out, "COM1: Erase: sent\n" + second.Link().string() + ": Erase: sent\n");
  const CliRun given = RunCli({{"erase", "-p", "COM1"}, env});
  EXPECT_EQ(given.Out, "COM1: Erase: sent\n");
  env.back() = "ZELKARO_PORT=ttyUSB0";
  const CliRun bad = RunCli({{"erase", "--json"}, env});
  EXPECT_EQ(bad.ExitCode, 2);
  EXPECT_TRUE(Has(bad.Err, "zelkaro-cli: error: ZELKARO_PORT: --port: \"ttyUSB0\" is not a port")) << bad.Err;
  EXPECT_TRUE(Has(bad.Out, "\"outcome\":\"usage-error\"")) << bad.Out;
}

TEST_F(CliProgram, APortHeldByAnotherProgramIsExit3AndStaysHeld) {
  SimProcess sim(com2);
  {
    // The simulator has to run first, because the holder opens the link it makes. The inner block
    // ends the holder's life before the last check, which expects the port to be free again.
    PortHolder other(com2);
    const CliRun run = Cli({"flash", Bin("image.bin", image).string(), "--json"});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Err, "zelkaro-cli: error: COM2 (" + com2.string() +
                           ") did not open: busy: held by another program; nothing sent\n");
    EXPECT_TRUE(Has(run.Out, "\"outcome\":\"port-not-opened\",\"exit_code\":3")) << run.Out;
    EXPECT_TRUE(Has(run.Out, "\"port_failure\":\"busy: held by another program\"")) << run.Out;
    EXPECT_FALSE(PortIsFree(com2)) << "the other program keeps it";
  }
  EXPECT_EQ(sim.Trace(), Bytes{});
  EXPECT_TRUE(PortIsFree(com2));
}

TEST_F(CliProgram, JsonGivesEveryFailedAddress) {
  SimProcess sim(com2, {"--baud", "0", "--wrong-echo", "3,7"});
  const fs::path file = Bin("image.bin", image);
  const CliRun run = Cli({"flash", file.string(), "--port", "com2", "--json"});
  EXPECT_EQ(run.ExitCode, 1);
  ASSERT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1) << run.Out;
  // Matched at its start, middle and end, since the start time and the seconds differ from run to
  // run. The port was given in lower case and comes back as COM2.
  EXPECT_TRUE(run.Out.starts_with("{\"schema\":1,\"port\":\"COM2\",\"device\":\"" + com2.string() +
                                  "\",\"command\":\"flash-bin\",\"file\":\"" + file.string() + "\",\"sha256\":\"" +
                                  Sha256Hex(image.data(), image.size()) + "\",\"started\":\""))
      << run.Out;
  EXPECT_TRUE(Has(run.Out, "\",\"outcome\":\"not-echoed\",\"exit_code\":1,\"bytes\":40,\"sent\":40,\"failed\":"
                                  "[3,7],\"seconds\":"))
      << run.Out;
  EXPECT_TRUE(run.Out.ends_with(",\"message\":\"COM2: Flash bin: 40 bytes sent, 2 not echoed back, the last at "
                                "address 7; not echoed back: 3, 7\"}\n"))
      << run.Out;
  EXPECT_EQ(run.Err, "COM2: Flash bin: 40 bytes sent, 2 not echoed back, the last at address 7; not echoed back: 3, 7\n");
}

// COM2 is named before COM1 and must be reported first. Each result has to carry its own
// simulator's fault, 40 failures on one port and 1 on the other, so results mixed up between the
// ports would show.
TEST_F(CliProgram, TwoPortsAtOnceEachWithItsOwnFault) {
  SimProcess first(com1, {"--baud", "0", "--wrong-echo", "5"});
  SimProcess second(com2, {"--baud", "0", "--silent"});
  const CliRun run = Cli({"flash", Bin("image.bin", image).string(), "--port", "COM2", "--port", "COM1"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err,
            "COM2: Flash bin: 40 bytes sent, 40 not echoed back, the last at address 39; not echoed back: 0-39\n"
            "COM1: Flash bin: 40 bytes sent, 1 not echoed back, the last at address 5; not echoed back: 5\n")
      << "in the order given";
  EXPECT_EQ(first.WaitForTrace(WireFor(image).size()), WireFor(image));
  EXPECT_EQ(second.WaitForTrace(WireFor(image).size()), WireFor(image));
  EXPECT_TRUE(PortIsFree(com1));
  EXPECT_TRUE(PortIsFree(com2));
}

TEST_F(CliProgram, SeveralPortsEndWithTheHighestExitCode) {
  SimProcess good(com1);
  SimProcess held(com2);
  // Taken after the simulator made the port. COM1 then ends with 0 and COM2 with 3, and the whole
  // run with the higher of the two.
  PortHolder other(com2);
  const CliRun run = Cli({"erase", "--port", "COM1", "--port", "COM2", "--json"});
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Err, "zelkaro-cli: error: COM2 (" + com2.string() +
                         ") did not open: busy: held by another program; nothing sent\n");
  const auto newline = run.Out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(run.Out.starts_with("{\"schema\":1,\"port\":\"COM1\",")) << run.Out;
  EXPECT_TRUE(Has(run.Out.substr(0, newline), "\"command\":\"erase\",\"file\":null,\"sha256\":null,")) << run.Out;
  EXPECT_TRUE(Has(run.Out.substr(0, newline), "\"outcome\":\"ok\"")) << run.Out;
  EXPECT_TRUE(Has(run.Out.substr(newline), "{\"schema\":1,\"port\":\"COM2\",")) << run.Out;
  EXPECT_TRUE(Has(run.Out.substr(newline), "\"outcome\":\"port-not-opened\",\"exit_code\":3"))
      << run.Out;
  EXPECT_EQ(good.WaitForTrace(1), Bytes{0xFF});
  EXPECT_EQ(held.Trace(), Bytes{});
}

// A pseudo-terminal takes no UUCP lock, so a lock file left for its number by a run that was
// killed (its PID alive again in another process) does not keep it. Real ttys are refused by
// such a lock: the kernel guest's cases show it.
TEST_F(CliProgram, APseudoTerminalIsNotKeptByALockFileForItsNumber) {
  SimProcess sim(com2);
  const fs::path lock = fs::path("/run/lock") / ("LCK.." + UucpLockName(com2.string()));
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::pause();
    ::_exit(0);
  }
  const bool written = static_cast<bool>(std::ofstream(lock) << std::string(10 - std::to_string(holder).size(), ' ')
                                                              << holder << "\n");
  const CliRun run = written ? Cli({"erase", "--port", "COM2"}) : CliRun{};
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  fs::remove(lock);
  if (!written) GTEST_SKIP() << "no lock can be written in /run/lock here";
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(sim.WaitForTrace(1), Bytes{CmdErase});
}

// A USB serial not plugged in is that port's failure, as a by-id name that is not there: the
// other ports are flashed.
TEST_F(CliProgram, AUsbSerialNotPluggedInLeavesTheOtherPortsToFlash) {
  SimProcess good(com2);
  const CliRun run = Cli({"erase", "--port", "usb:ZELKARO-NONE", "--port", "COM2", "--json"});
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Err,
            "zelkaro-cli: error: usb:ZELKARO-NONE did not open: no serial port with that USB serial is plugged in "
            "(zelkaro-cli ports lists them); nothing sent\n");
  const auto newline = run.Out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  EXPECT_TRUE(run.Out.starts_with("{\"schema\":1,\"port\":\"usb:ZELKARO-NONE\",")) << run.Out;
  EXPECT_TRUE(Has(run.Out.substr(0, newline), "\"outcome\":\"port-not-opened\",\"exit_code\":3")) << run.Out;
  EXPECT_TRUE(Has(run.Out.substr(newline), "\"port\":\"COM2\"")) << run.Out;
  EXPECT_TRUE(Has(run.Out.substr(newline), "\"outcome\":\"ok\"")) << run.Out;
  EXPECT_EQ(good.WaitForTrace(1), Bytes{0xFF});
}

// The trace once nothing more has come for a while: the last bytes reach the programmer a
// little after the sender has gone.
Bytes Settled(const SimProcess& sim) {
  Bytes trace = sim.Trace();
  // Ten equal readings in a row, 20 ms apart, make about 200 ms of quiet; one new byte starts the
  // count again. There is no upper limit, so this suits only a sender that is known to end.
  for (int quiet = 0; quiet < 10;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Bytes now = sim.Trace();
    quiet = now == trace ? quiet + 1 : 0;
    trace = std::move(now);
  }
  return trace;
}

// A stop mid-upload: the byte in flight finishes, the end byte goes out, the port is freed.
void ExpectStoppedCleanly(const SimProcess& sim, const std::string& line, const std::string& port, std::size_t total) {
  // The count of bytes sent is not known beforehand, so it is read from the result line and then
  // used to predict the trace: 31 bytes sent make 1 + 62 + 1 = 64 on the wire.
  const std::string head = port + ": Flash bin: stopped after ";
  const auto at = line.find(head);
  // An ASSERT here leaves this helper but not the test that called it.
  ASSERT_NE(at, std::string::npos) << line;
  const std::size_t sent = std::stoul(line.substr(at + head.size()));
  EXPECT_TRUE(Has(line, " of " + std::to_string(total) + " bytes; the chip holds a partial program")) << line;
  const Bytes trace = sim.WaitForTrace(2 * sent + 2);
  ASSERT_EQ(trace.size(), 2 * sent + 2) << "erase, the pairs sent, end";
  EXPECT_EQ(trace.back(), 0x00);
  EXPECT_TRUE(PortIsFree(sim.Link()));
}

TEST_F(CliProgram, CtrlCMidUploadSendsTheEndByteAndExits4) {
  SimProcess sim(com2, {"--baud", "9600"});
  const Bytes big = SeededBinary(1000, 12);
  CliProcess cli({{"flash", Bin("big.bin", big).string()}, Env()});
  // 61 bytes are the erase byte and 30 pairs, so the upload is well under way when the signal is
  // sent.
  sim.WaitForTrace(1 + 2 * 30);
  cli.Signal(SIGINT);
  const CliRun run = cli.Finish();
  EXPECT_EQ(run.ExitCode, 4);
  ExpectStoppedCleanly(sim, run.Err, "COM2", big.size());
}

TEST_F(CliProgram, SigtermToSeveralPortsStopsEveryWorker) {
  SimProcess first(com1, {"--baud", "9600"});
  SimProcess second(com2, {"--baud", "9600"});
  const Bytes big = SeededBinary(1000, 13);
  CliProcess cli({{"flash", Bin("big.bin", big).string(), "--port", "COM1", "--port", "COM2"}, Env()});
  // Both traces are waited for before the signal, as a worker that had not begun its upload would
  // report something else than a stop in the middle.
  first.WaitForTrace(1 + 2 * 30);
  second.WaitForTrace(1 + 2 * 30);
  cli.Signal(SIGTERM);  // to the parent alone, as a service manager sends it
  const CliRun run = cli.Finish();
  EXPECT_EQ(run.ExitCode, 4);
  const auto newline = run.Err.find('\n');
  ExpectStoppedCleanly(first, run.Err.substr(0, newline), "COM1", big.size());
  ExpectStoppedCleanly(second, run.Err.substr(newline + 1), "COM2", big.size());
}

TEST_F(CliProgram, WorkersWhoseParentDiesStopCleanly) {
  SimProcess first(com1, {"--baud", "9600"});
  SimProcess second(com2, {"--baud", "9600"});
  const Bytes big = SeededBinary(1000, 15);
  CliProcess cli({{"flash", Bin("big.bin", big).string(), "--port", "COM1", "--port", "COM2"}, Env()});
  first.WaitForTrace(1 + 2 * 30);
  second.WaitForTrace(1 + 2 * 30);
  // SIGKILL cannot be caught, so the parent has no chance to pass anything on; the workers must
  // notice its death by themselves.
  cli.Signal(SIGKILL);
  EXPECT_EQ(cli.Finish().ExitCode, 128 + SIGKILL);  // returns once the workers, holding its stderr, have ended
  for (const SimProcess* sim : {&first, &second}) {
    // No result line tells how many bytes went out, so no length can be waited for and the trace
    // has to settle instead.
    const Bytes trace = Settled(*sim);
    ASSERT_GE(trace.size(), 2u);
    EXPECT_LT(trace.size(), WireFor(big).size()) << "stopped, not run to the end";
    // One erase byte, two for each data byte and one end byte add up to an even number: 30 bytes
    // sent make 62. A pair cut in half or an absent end byte would make it odd.
    EXPECT_EQ(trace.size() % 2, 0u) << "erase, whole pairs, end";
    EXPECT_EQ(trace.back(), 0x00);
    EXPECT_TRUE(PortIsFree(sim->Link()));
  }
}

std::vector<std::string> Lines(const std::string& text) {
  // Only text closed by a newline counts as a line. A last piece without one is left out, so a
  // result cut short makes the callers' count of lines fail.
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// --log: one line per port and try with its fields, appended; a last line a crash cut short
// gets its newline first; from workers too; a log that cannot be opened sends nothing.
TEST_F(CliProgram, TheLogHasALinePerTry) {
  const fs::path file = Bin("image.bin", image);
  const std::string digest = Sha256Hex(image.data(), image.size());
  const fs::path log = Write(dir.Path() / "boards.log", "{\"cut\":");  // as a kill -9 mid-write leaves it
  {
    SimProcess sim(com2, {"--baud", "0", "--wrong-echo", "3,7", "--faulty-runs", "1"});
    const CliRun run = Cli({"flash", file.string(), "--retries", "2", "--log", log.string()});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
  }
  const std::string text = Text(hex_producers::ReadAll(log));
  ASSERT_TRUE(text.starts_with("{\"cut\":\n")) << text;
  const auto lines = Lines(text.substr(text.find('\n') + 1));
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_TRUE(text.ends_with("}\n"));
  EXPECT_TRUE(MeetsJsonContract(text.substr(text.find('\n') + 1)));
  const std::regex head(R"(^\{"schema":1,"time":"\d{4}-\d\d-\d\dT[0-9:.]+Z","station":"[^"]+","port":"COM2","device":")" +
                        com2.string() + R"(","usb_id":null,"usb_serial":null,"command":"flash-bin","file":")" +
                        file.string() + "\",\"sha256\":\"" + digest + "\",");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_search(line, head)) << line;
  EXPECT_TRUE(Has(lines[0], "\"outcome\":\"not-echoed\",\"exit_code\":1,\"failed\":[3,7],")) << lines[0];
  EXPECT_TRUE(Has(lines[0], ",\"try\":1,\"version\":\"" + std::string(ZelkaroVersion) + "\"}")) << lines[0];
  EXPECT_TRUE(Has(lines[1], "\"outcome\":\"ok\",\"exit_code\":0,\"failed\":[],")) << lines[1];
  EXPECT_TRUE(Has(lines[1], ",\"try\":2,")) << lines[1];

  // Two ports in workers, one of them absent: the parent appends every try of each.
  {
    SimProcess retried(com1, {"--baud", "0", "--no-echo", "0", "--faulty-runs", "1"});
    const CliRun run = Cli({"flash", file.string(), "-p", "COM1", "-p", "COM2", "--retries", "1", "--log", log.string()});
    EXPECT_EQ(run.ExitCode, 3) << run.Err;
  }
  const auto all = Lines(Text(hex_producers::ReadAll(log)));
  ASSERT_EQ(all.size(), 6u);
  std::multiset<std::string> tries;
  for (std::size_t i = 3; i < all.size(); ++i) {
    static const std::regex fields(R"re("port":"(COM\d)".*"outcome":"([a-z-]+)".*"try":(\d))re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(all[i], found, fields)) << all[i];
    tries.insert(found[1].str() + " " + found[2].str() + " " + found[3].str());
  }
  EXPECT_EQ(tries, (std::multiset<std::string>{"COM1 not-echoed 1", "COM1 ok 2", "COM2 port-not-opened 1"}));

  SimProcess sim(com2);
  const CliRun folder = Cli({"flash", file.string(), "--log", dir.Path().string()});
  EXPECT_EQ(folder.ExitCode, 2);
  EXPECT_TRUE(folder.Err.starts_with("zelkaro-cli: error: cannot open the log \"" + dir.Path().string() + "\": "))
      << folder.Err;
  EXPECT_EQ(sim.Trace(), Bytes{});
}

// station: three boards in a row on two ports, each on an Enter, a failed one retried, every
// try logged; then the file changes on disk and the next board is refused.
TEST_F(CliProgram, StationFlashesBoardAfterBoardOnEnter) {
  const fs::path file = Bin("image.bin", image);
  const fs::path log = dir.Path() / "boards.log";
  SimProcess first(com1, {"--baud", "0", "--wrong-echo", "3", "--faulty-runs", "1"});
  SimProcess second(com2);
  test_process::Pipe keys = test_process::MakePipe();
  CliProcess cli({{"station", file.string(), "-p", "COM1", "-p", "COM2", "--retries", "1", "--log", log.string()},
                  Env(), false, {}, {}, {}, keys.read.Get()});
  keys.read.Reset();
  const auto press = [&](const std::string& text) {
    ASSERT_EQ(::write(keys.write.Get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  press("\n\n\n");
  const std::size_t run = WireFor(image).size();
  EXPECT_EQ(second.WaitForTrace(3 * run).size(), 3 * run);
  EXPECT_EQ(first.WaitForTrace(4 * run).size(), 4 * run) << "the first board's retry, then two more";
  // Wait for the third board's lines in the log before the file changes.
  for (auto until = std::chrono::steady_clock::now() + Patience;
       Lines(Text(hex_producers::ReadAll(log))).size() < 7 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Bin("image.bin", SeededBinary(40, 99));
  press("\n");
  const CliRun done = cli.Finish();
  EXPECT_EQ(done.ExitCode, 2) << done.Err;
  const std::string line = ": Flash bin: 40 bytes sent, all echoed back";
  EXPECT_EQ(done.Out, "COM1" + line + " (on try 2)\nCOM2" + line + "\n" + "COM1" + line + "\nCOM2" + line + "\n" +
                          "COM1" + line + "\nCOM2" + line + "\n");
  EXPECT_TRUE(done.Err.starts_with("zelkaro-cli: station: image.bin\n  sha256 " + Sha256Hex(image.data(), image.size()) +
                                   "\n  Enter flashes the next board on COM1, COM2; q or Ctrl-C ends\n"))
      << done.Err;
  EXPECT_TRUE(Has(done.Err, "zelkaro-cli: warning: try 1 of 2 failed: COM1: ")) << done.Err;
  EXPECT_TRUE(Has(done.Err, "image.bin changed since the station started")) << done.Err;
  // A tally after each run, and the station's at its end.
  for (const std::string ok : {"2", "4", "6"})
    EXPECT_TRUE(std::regex_search(done.Err, std::regex("\nzelkaro-cli: station: " + ok +
                                                       " ok, 0 failed, 0 stopped; [0-9]+ boards an hour\n")))
        << done.Err;
  EXPECT_TRUE(std::regex_search(
      done.Err, std::regex("zelkaro-cli: station: 3 runs: 6 ok, 0 failed, 0 stopped; [0-9]+ boards an hour\n$")))
      << done.Err;
  EXPECT_EQ(second.Trace().size(), 3 * run) << "the changed file reached no board";
  const auto lines = Lines(Text(hex_producers::ReadAll(log)));
  EXPECT_EQ(lines.size(), 7u) << "six boards and one retry";
  EXPECT_TRUE(MeetsJsonContract(Text(hex_producers::ReadAll(log))));

  // q ends the station between boards, which is no failure.
  test_process::Pipe quit = test_process::MakePipe();
  CliProcess ended({{"station", file.string(), "-p", "COM2", "-q"}, Env(), false, {}, {}, {}, quit.read.Get()});
  quit.read.Reset();
  ASSERT_EQ(::write(quit.write.Get(), "q\n", 2), 2);
  const CliRun quitRun = ended.Finish();
  EXPECT_EQ(quitRun.ExitCode, 0) << quitRun.Err;
  EXPECT_EQ(quitRun.Out + quitRun.Err, "");
}

// A verbose line split into its parts: port, seconds since the command's start, and the rest.
struct VerboseLine {
  std::string Port;
  double Seconds = 0;
  std::string Text;
};

std::vector<VerboseLine> VerboseLines(const std::string& err) {
  static const std::regex verbose(R"(zelkaro-cli: (\S+) \+([0-9]+\.[0-9]{3}) s (.*))");
  std::vector<VerboseLine> lines;
  std::smatch part;
  for (const auto& line : Lines(err))
    if (std::regex_match(line, part, verbose)) lines.push_back({part[1], std::stod(part[2]), part[3]});
  return lines;
}

std::string Hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// -v: each step once, in the order of the command, timed; -vv: each pair too, with its answer
// and delay, as the simulator gave them (none for one, 20 ms late for another). Never in the
// JSON on stdout.
TEST_F(CliProgram, VerboseTellsEachStepAndWithVvEachPair) {
  SimProcess sim(com2, {"--baud", "0", "--no-echo", "2", "--late-echo", "4:20"});
  const Bytes six = SeededBinary(6, 21);
  const fs::path file = Bin("six.bin", six);
  const std::vector<std::string> steps{"open", "settings", "erase", "erase check", "first pair", "end", "close"};
  for (const int level : {1, 2}) {
    SCOPED_TRACE(level);
    const CliRun run = Cli({level == 1 ? "-v" : "-vv", "flash", file.string(), "--json"});
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    EXPECT_TRUE(MeetsJsonContract(run.Out)) << run.Out;
    EXPECT_FALSE(Has(run.Out, "+0.")) << "no verbose line in the JSON";
    const auto lines = VerboseLines(run.Err);
    std::vector<std::string> pairs, named;
    // Steps in the order they began, pairs in the order they were sent. A step is told when it
    // ends, with its start: "first pair" comes after pair 0's line and may start before it.
    double lastStep = 0, lastPair = 0;
    for (const auto& line : lines) {
      EXPECT_EQ(line.Port, "COM2");
      double& last = line.Text.starts_with("pair ") ? lastPair : lastStep;
      EXPECT_GE(line.Seconds, last) << line.Text;
      last = line.Seconds;
      if (line.Text.starts_with("pair ")) {
        pairs.push_back(line.Text);
        continue;
      }
      std::smatch step;
      ASSERT_TRUE(std::regex_search(line.Text, step, std::regex("^(.*) [0-9.]+ ms"))) << line.Text;
      named.push_back(step[1]);
    }
    EXPECT_EQ(named, steps) << run.Err;
    ASSERT_FALSE(Lines(run.Err).empty());
    EXPECT_TRUE(Lines(run.Err).back().starts_with("COM2: Flash bin: 6 bytes sent, 1 not echoed back"))
        << "the result after the steps: " << run.Err;
    EXPECT_EQ(lines.size(), steps.size() + (level == 2 ? six.size() : 0)) << run.Err;
    EXPECT_TRUE(std::regex_search(run.Err, std::regex(R"(erase check [0-9.]+ ms: no answer\n)"))) << run.Err;
    EXPECT_TRUE(std::regex_search(run.Err, std::regex(R"(first pair [0-9.]+ ms: echoed\n)"))) << run.Err;
    if (level == 1) {
      EXPECT_TRUE(pairs.empty());
      continue;
    }
    // The pairs in order, each after the step before its own.
    ASSERT_EQ(pairs.size(), six.size());
    for (std::size_t a = 0; a < six.size(); ++a) {
      const std::string head = "pair " + std::to_string(a) + ": sent " + Hex(six[a]) + ", ";
      EXPECT_TRUE(pairs[a].starts_with(head)) << pairs[a];
      if (a == 2) {
        EXPECT_EQ(pairs[a], head + "no answer, not echoed");
      } else {
        const std::regex answered(head + "answer " + Hex(six[a]) + " after ([0-9.]+) ms, echoed" +
                                  (a == 4 ? " late" : ""));
        std::smatch delay;
        ASSERT_TRUE(std::regex_match(pairs[a], delay, answered)) << pairs[a];
        if (a == 4) {
          EXPECT_GE(std::stod(delay[1]), 20.0) << pairs[a];
        }
      }
    }
    const auto firstPair = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.Text.starts_with("first pair"); });
    EXPECT_TRUE(std::prev(firstPair)->Text.starts_with("pair 0: ")) << "the first pair's step ends with its verdict";
  }
}

// Each worker's verbose lines reach the one stderr, whole and in its own order.
TEST_F(CliProgram, VerboseLinesOfEveryWorkerReachStderr) {
  SimProcess first(com1);
  SimProcess second(com2);
  const fs::path file = Bin("image.bin", image);
  const CliRun run = Cli({"flash", file.string(), "-p", "COM1", "-p", "COM2", "-v"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const auto lines = VerboseLines(run.Err);
  for (const std::string port : {"COM1", "COM2"}) {
    std::vector<std::string> steps;
    for (const auto& line : lines)
      if (std::smatch step; line.Port == port && std::regex_search(line.Text, step, std::regex("^(.*) [0-9.]+ ms")))
        steps.push_back(step[1]);
    EXPECT_EQ(steps, (std::vector<std::string>{"open", "settings", "erase", "erase check", "first pair", "end", "close"}))
        << run.Err;
  }
  EXPECT_EQ(Lines(run.Err).size(), lines.size()) << "nothing else, nothing cut: " << run.Err;
}

// A stderr nobody reads (a pipe already full: a terminal paused with Ctrl-S is the same) holds up
// neither the upload nor the result: the flash ends as it would, with every byte sent.
TEST_F(CliProgram, AStderrThatIsNotReadDoesNotHoldUpTheFlash) {
  SimProcess sim(com2);
  const Bytes bigger = SeededBinary(300, 22);
  const fs::path file = Bin("bigger.bin", bigger);
  const fs::path fifo = dir.Path() / "stderr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const UniqueFd unread(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(unread);
  {
    const UniqueFd filling(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(filling);
    while (::write(filling.Get(), "x", 1) == 1) {
    }
  }
  CliLaunch launch{{"-vv", "flash", file.string()}, Env()};
  launch.ErrFile = fifo;
  const CliRun run = CliProcess(launch).Finish();
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, "COM2: Flash bin: 300 bytes sent, all echoed back\n");
  const Bytes wire = WireFor(bigger);
  EXPECT_EQ(sim.WaitForTrace(wire.size()), wire);
}

// station --trigger on a terminal: each key counts as it is pressed (no Enter, no echo), other
// keys do nothing, and the terminal is given back as it was however the station ends.
TEST_F(CliProgram, StationTriggerKeyOnATerminalAndTheTerminalGivenBack) {
  SimProcess sim(com2);
  const fs::path file = Bin("image.bin", image);
  const std::size_t run = WireFor(image).size();
  struct Ending {
    const char* name;
    int signal;  // 0: the q key
    int exitCode;
  };
  for (const Ending& ending : {Ending{"q", 0, 0}, Ending{"SIGTERM", SIGTERM, 0}, Ending{"SIGQUIT", SIGQUIT, 128 + SIGQUIT}}) {
    SCOPED_TRACE(ending.name);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const UniqueFd terminal(master), side(slave);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    CliProcess station({{"station", file.string(), "--trigger", "x", "-q"}, Env(), false, {}, {}, {}, slave});
    const auto keyByKey = [&] {
      termios now{};
      return ::tcgetattr(slave, &now) == 0 && !(now.c_lflag & (ICANON | ECHO));
    };
    for (auto until = std::chrono::steady_clock::now() + Patience; !keyByKey() && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(keyByKey()) << "the station reads key by key";
    const std::size_t already = sim.Trace().size();
    ASSERT_EQ(::write(master, "a\nx", 3), 3) << "a and Enter do nothing, x flashes a board";
    EXPECT_EQ(sim.WaitForTrace(already + run).size(), already + run);
    if (ending.signal == 0)
      ASSERT_EQ(::write(master, "q", 1), 1);
    else
      station.Signal(ending.signal);
    const CliRun done = station.Finish();
    EXPECT_EQ(done.ExitCode, ending.exitCode) << done.Err;
    EXPECT_EQ(sim.Trace().size(), already + run) << "one board";
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal as it was";
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  }
}

// The station's exit code is the first failure's, a board ok on its retry is ok, q is none; a
// board stopped mid-way counts as stopped. --json gives the log's lines on stdout, one per try.
TEST_F(CliProgram, StationTallyExitCodeAndJson) {
  const fs::path file = Bin("image.bin", image);
  struct Case {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> options;
    int boards;           // Enter pressed this many times, then q
    int exitCode;
    const char* tally;    // the last tally line, up to the rate
    std::size_t jsonLines;  // with --json: one per try
  };
  const Case cases[] = {
      {"AFailedBoardThenAnOkOne", {"--baud", "0", "--wrong-echo", "3", "--faulty-runs", "1"}, {}, 2, 1,
       "1 ok, 1 failed, 0 stopped", 0},
      {"OkOnARetryIsOk", {"--baud", "0", "--wrong-echo", "3", "--faulty-runs", "1"}, {"--retries", "1"}, 2, 0,
       "2 ok, 0 failed, 0 stopped", 0},
      {"JsonGivesTheLogsLines", {"--baud", "0", "--wrong-echo", "3", "--faulty-runs", "1"},
       {"--retries", "1", "--json"}, 2, 0, "2 ok, 0 failed, 0 stopped", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimProcess sim(com2, c.sim);
    test_process::Pipe keys = test_process::MakePipe();
    std::vector<std::string> args{"station", file.string(), "-p", "COM2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliProcess station({args, Env(), false, {}, {}, {}, keys.read.Get()});
    keys.read.Reset();
    const std::string presses = std::string(static_cast<std::size_t>(c.boards), '\n') + "q";
    ASSERT_EQ(::write(keys.write.Get(), presses.data(), presses.size()), static_cast<ssize_t>(presses.size()));
    const CliRun done = station.Finish();
    EXPECT_EQ(done.ExitCode, c.exitCode) << done.Err;
    EXPECT_TRUE(Has(done.Err, std::string(c.boards == 2 ? "2 runs: " : "") + c.tally + "; ")) << done.Err;
    EXPECT_FALSE(Has(done.Err, "\a")) << "no bell off a terminal";
    if (c.jsonLines == 0) {
      EXPECT_TRUE(Has(done.Out, "COM2: Flash bin: 40 bytes sent, all echoed back")) << done.Out;
      continue;
    }
    const auto lines = Lines(done.Out);
    EXPECT_EQ(lines.size(), c.jsonLines) << done.Out;
    EXPECT_TRUE(MeetsJsonContract(done.Out)) << done.Out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(Has(lines[i], "\"station\":")) << "a log line: " << lines[i];
      EXPECT_TRUE(Has(lines[i], std::string("\"try\":") + (i == 0 ? "1" : i == 1 ? "2" : "1"))) << lines[i];
    }
  }

  // Ctrl-C in the middle of a board: it is stopped, and the station ends with the stop's code.
  SimProcess slow(com2, {"--baud", "9600"});
  const fs::path big = Bin("big.bin", SeededBinary(2000, 23));
  test_process::Pipe keys = test_process::MakePipe();
  CliProcess station({{"station", big.string(), "-p", "COM2"}, Env(), false, {}, {}, {}, keys.read.Get()});
  keys.read.Reset();
  ASSERT_EQ(::write(keys.write.Get(), "\n", 1), 1);
  slow.WaitForTrace(1 + 2 * 50);
  station.Signal(SIGINT);
  const CliRun stopped = station.Finish();
  EXPECT_EQ(stopped.ExitCode, 4) << stopped.Err;
  EXPECT_TRUE(Has(stopped.Err, "1 run: 0 ok, 0 failed, 1 stopped; ")) << stopped.Err;
}

// On a terminal: a block of one live line per port and the tally, redrawn in place (cursor up,
// each line cleared to its end), left standing with the results, and the bell; none of it with
// --quiet, whose terminal gets nothing.
TEST_F(CliProgram, StationLiveLinesAndBellOnATerminal) {
  SimProcess sim(com2);
  const fs::path file = Bin("image.bin", SeededBinary(200, 24));  // 200 pairs: a second of redraws
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "live");
    test_process::Pipe keys = test_process::MakePipe();
    std::vector<std::string> env = Env();
    env.push_back("TERM=xterm");
    std::vector<std::string> args{"station", file.string(), "-p", "COM2"};
    if (quiet) args.push_back("--quiet");
    CliProcess station({args, env, true, {}, {}, {}, keys.read.Get()});
    keys.read.Reset();
    ASSERT_EQ(::write(keys.write.Get(), "\nq", 2), 2);
    const CliRun done = station.Finish();
    EXPECT_EQ(done.ExitCode, 0) << done.Err;
    if (quiet) {
      EXPECT_EQ(done.Err, "");
      continue;
    }
    // The terminal's own output processing turns each \n into \r\n.
    const std::string err = std::regex_replace(done.Err, std::regex("\r\n"), "\n");
    EXPECT_TRUE(Has(err, "\rCOM2 Flash bin: uploading [")) << err;
    EXPECT_TRUE(Has(err, "\x1b[K\n\rstation: 0 ok, 0 failed, 0 stopped\x1b[K\n\x1b[2A")) << err;
    EXPECT_TRUE(Has(err, "\rCOM2: Flash bin: 200 bytes sent, all echoed back\x1b[K\n\rstation: 1 ok, 0 failed, "
                              "0 stopped; "))
        << err;
    EXPECT_TRUE(std::regex_search(err, std::regex("boards an hour\x1b\\[K\n\a"))) << "the bell after the results";
    EXPECT_EQ(done.Out, "COM2: Flash bin: 200 bytes sent, all echoed back\n") << "stdout is no terminal here";
  }
}

// station --on-plug: the tests' adapters are simulators whose links come and go in a folder the
// station watches (ZELKARO_TEST_PLUG_DIR), as adapters in sysfs do.
class StationOnPlug : public CliProgram {
 protected:
  StationOnPlug() { fs::create_directory(plugs); }
  std::unique_ptr<CliProcess> Station(std::vector<std::string> options) {
    std::vector<std::string> args{"station", file.string(), "--on-plug", "--log", log.string()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> env = Env();
    env.push_back("ZELKARO_TEST_PLUG_DIR=" + plugs.string());
    auto cli = std::make_unique<CliProcess>(CliLaunch{args, env, false, {}, {}, err, keys.read.Get()});
    keys.read.Reset();
    // A link made before the station knows the ports there would count as there at the start.
    EXPECT_TRUE(Eventually([&] { return Has(Text(hex_producers::ReadAll(err)), "q or Ctrl-C ends"); }))
        << Text(hex_producers::ReadAll(err));
    return cli;
  }
  CliRun Quit(CliProcess& cli) {
    EXPECT_EQ(::write(keys.write.Get(), "q\n", 2), 2);
    CliRun run = cli.Finish();
    run.Err = Text(hex_producers::ReadAll(err));
    return run;
  }
  std::vector<std::string> LogLines() const {
    return fs::exists(log) ? Lines(Text(hex_producers::ReadAll(log))) : std::vector<std::string>{};
  }
  bool LogHolds(std::size_t n) const {
    return Eventually([&] { return LogLines().size() >= n; });
  }
  static bool Eventually(const std::function<bool()>& holds) {
    for (const auto until = std::chrono::steady_clock::now() + Patience; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
      if (holds()) return true;
    return holds();
  }

  const fs::path plugs = dir.Path() / "plugs";
  fs::path file = Bin("image.bin", image);
  const fs::path log = dir.Path() / "boards.log";
  const fs::path err = dir.Path() / "station.err";
  test_process::Pipe keys = test_process::MakePipe();
};

// Three boards in a row on two ports, one board per plug; a port there at the start is not
// flashed unless --port names it, and one that stays plugged in is not flashed again.
TEST_F(StationOnPlug, EachAdapterOncePerPlug) {
  SimProcess early(plugs / "early");
  SimProcess named(plugs / "named");
  const auto cli = Station({"--port", (plugs / "named").string()});
  const Bytes wire = WireFor(image);
  EXPECT_EQ(named.WaitForTrace(wire.size()), wire);
  for (std::size_t board = 1; board <= 3; ++board) {
    SimProcess a(plugs / "a");
    SimProcess b(plugs / "b");
    EXPECT_EQ(a.WaitForTrace(wire.size()), wire) << "board " << board;
    EXPECT_EQ(b.WaitForTrace(wire.size()), wire) << "board " << board;
    ASSERT_TRUE(LogHolds(1 + 2 * board)) << "unplugged only once logged";
  }
  const CliRun run = Quit(*cli);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(named.Trace(), wire) << "flashed once while it stayed plugged in";
  EXPECT_EQ(early.Trace(), Bytes{}) << "there at the start";
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(MeetsJsonContract(Text(hex_producers::ReadAll(log))));
  std::map<std::string, int> boards;
  for (const auto& line : lines) {
    EXPECT_TRUE(Has(line, "\"outcome\":\"ok\"")) << line;
    for (const char* port : {"named", "a", "b", "early"})
      if (Has(line, "\"port\":\"" + (plugs / port).string() + "\"")) ++boards[port];
  }
  EXPECT_EQ(boards, (std::map<std::string, int>{{"named", 1}, {"a", 3}, {"b", 3}}));
  const auto out = Lines(run.Out);
  EXPECT_EQ(out.size(), 7u) << run.Out;
  for (const auto& line : out) EXPECT_TRUE(line.ends_with(": Flash bin: 40 bytes sent, all echoed back")) << line;
  EXPECT_TRUE(Has(run.Err, "zelkaro-cli: station: " + (plugs / "a").string() + " plugged in: flashing")) << run.Err;
  EXPECT_TRUE(Has(run.Err, "zelkaro-cli: station: 7 boards: 7 ok, 0 failed, 0 stopped; ")) << run.Err;
}

// --match takes one by its by-id name; a board unplugged mid-flash has left: logged once, not
// retried, and the station goes on with the next.
TEST_F(StationOnPlug, ABoardUnpluggedMidFlashHasLeft) {
  const Bytes big = SeededBinary(300, 5);  // some 2.5 s at 9600
  file = Bin("big.bin", big);
  const auto cli = Station({"--match", "usb-*", "--retries", "2", "--json"});
  std::optional<SimProcess> slow(std::in_place, plugs / "usb-Zk_Slow-if00",
                                 std::vector<std::string>{"--baud", "9600"});
  SimProcess other(plugs / "other-port");
  ASSERT_GE(slow->WaitForTrace(1 + 2 * 10).size(), 1u + 2 * 10);
  slow.reset();  // pulled out: its line hangs up and its link goes
  ASSERT_TRUE(LogHolds(1));
  SimProcess fast(plugs / "usb-Zk_Fast-if00");
  const Bytes wire = WireFor(big);
  EXPECT_EQ(fast.WaitForTrace(wire.size()), wire);
  ASSERT_TRUE(LogHolds(2));
  const CliRun run = Quit(*cli);
  EXPECT_EQ(run.ExitCode, 3) << "the first failure's code\n" << run.Err;
  EXPECT_EQ(other.Trace(), Bytes{}) << "not what --match takes";
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u) << "one try for the board that left";
  EXPECT_TRUE(Has(lines[0], "usb-Zk_Slow-if00") && Has(lines[0], "\"outcome\":\"port-lost\"") &&
              Has(lines[0], "\"try\":1"))
      << lines[0];
  EXPECT_TRUE(Has(lines[1], "usb-Zk_Fast-if00") && Has(lines[1], "\"outcome\":\"ok\"")) << lines[1];
  EXPECT_EQ(Lines(run.Out).size(), 2u) << "--json: an object per board\n" << run.Out;
  EXPECT_TRUE(Has(run.Err, "usb-Zk_Slow-if00 went away")) << run.Err;
  EXPECT_FALSE(Has(run.Err, "failed: ")) << "no retry\n" << run.Err;
}

// On a terminal each board being flashed has a live line while it lasts. One that ends while
// another still runs is drawn over the block and left standing with the tally, the lines of the
// longer block cleared, and the one still running goes on below; the bell at each result.
TEST_F(StationOnPlug, LiveLinesForBoardsThatComeAndGo) {
  const Bytes big = SeededBinary(200, 8);
  file = Bin("big.bin", big);
  const Bytes wire = WireFor(big);
  // Its answers held to the next 16 ms tick: some 3.5 s, where the quick one takes 1.5 s.
  SimProcess slow(plugs / "slow", {"--baud", "9600", "--latency", "16"});
  std::vector<std::string> env = Env();
  env.push_back("ZELKARO_TEST_PLUG_DIR=" + plugs.string());
  env.push_back("TERM=xterm");
  // Named by --port, the slow one is flashed at once; the quick one plugged in while it runs.
  CliProcess station({{"station", file.string(), "--on-plug", "--log", log.string(), "--port", (plugs / "slow").string()},
                      env,
                      true,
                      {},
                      {},
                      {},
                      keys.read.Get()});
  keys.read.Reset();
  ASSERT_GE(slow.WaitForTrace(1 + 2 * 20).size(), 1u + 2 * 20);
  SimProcess quick(plugs / "quick");
  EXPECT_EQ(quick.WaitForTrace(wire.size()), wire);
  ASSERT_TRUE(LogHolds(1));
  EXPECT_LT(slow.Trace().size(), wire.size()) << "the quick board ended first";
  EXPECT_EQ(slow.WaitForTrace(wire.size()), wire);
  ASSERT_TRUE(LogHolds(2));
  ASSERT_EQ(::write(keys.write.Get(), "q", 1), 1);
  const CliRun done = station.Finish();
  EXPECT_EQ(done.ExitCode, 0) << done.Err;
  const std::string err = std::regex_replace(done.Err, std::regex("\r\n"), "\n");
  // A live line is cut to the terminal's width (80, less one), which a long temporary folder
  // can reach; the result lines are whole.
  const std::string slowLive = ("\r" + (plugs / "slow").string() + " Flash bin: uploading [").substr(0, 1 + 79);
  const std::string quickDone = "\r" + (plugs / "quick").string() +
                                ": Flash bin: 200 bytes sent, all echoed back\x1b[K\n\rstation: 1 ok, 0 failed, 0 stopped; ";
  const std::string slowDone = "\r" + (plugs / "slow").string() + ": Flash bin: 200 bytes sent, all echoed back";
  const auto at = [&](const std::string& text) { return err.find(text); };
  ASSERT_NE(at(slowLive), std::string::npos) << err;
  ASSERT_NE(at(quickDone), std::string::npos) << err;
  ASSERT_NE(at(slowDone), std::string::npos) << err;
  EXPECT_LT(at(slowLive), at(quickDone)) << err;
  EXPECT_LT(at(quickDone), at(slowDone)) << err;
  EXPECT_NE(err.find(slowLive, at(quickDone)), std::string::npos) << "the slow board goes on below\n" << err;
  EXPECT_TRUE(std::regex_search(err.substr(at(quickDone)), std::regex("^[^\n]*\n[^\n]*boards an hour\x1b\\[K\n\x1b\\[J")))
      << "the longer block's last line cleared\n" << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\a'), 2) << err;
  EXPECT_TRUE(Has(err, "zelkaro-cli: station: 2 boards: 2 ok, 0 failed, 0 stopped; ")) << err;
}

// The worker process zelkaro-cli started for port, found by its command line.
pid_t WorkerFor(pid_t parent, const std::string& port) {
  // Linux lists the children under the thread that started them, so each thread of the parent is
  // searched.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task")) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) {
      std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
      const std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      // /proc separates the arguments with null bytes. Searching for the option, the port and both
      // their terminators keeps COM1 from matching COM10.
      if (Has(words, std::string("--port") + '\0' + port + '\0')) return child;
    }
  }
  // No such worker. The caller has to check for this before it signals, because kill with -1
  // addresses every process it may reach.
  return -1;
}

TEST_F(CliProgram, AWorkerKilledMidRunGivesItsPortAFullResultAndExit5) {
  SimProcess first(com1, {"--baud", "9600"});
  SimProcess second(com2);
  const Bytes big = SeededBinary(1000, 16);
  const fs::path file = Bin("big.bin", big);
  CliProcess cli({{"flash", file.string(), "--port", "COM1", "--port", "COM2", "--json"}, Env()});
  first.WaitForTrace(1 + 2 * 60);
  const pid_t worker = WorkerFor(cli.Pid(), "COM1");
  ASSERT_GT(worker, 0);
  ::kill(worker, SIGKILL);
  const CliRun run = cli.Finish();
  EXPECT_EQ(run.ExitCode, 5) << "not 128 + 9";
  const auto lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  const std::string head = "\"command\":\"flash-bin\",\"file\":\"" + file.string() + "\",\"sha256\":\"" +
                           Sha256Hex(big.data(), big.size()) + "\",";
  ASSERT_TRUE(Has(lines[0], head)) << lines[0];
  const std::string counts = "\"outcome\":\"worker-lost\",\"exit_code\":5,\"bytes\":1000,\"sent\":";
  const auto at = lines[0].find(counts);
  ASSERT_NE(at, std::string::npos) << lines[0];
  const unsigned long sent = std::stoul(lines[0].substr(at + counts.size()));
  EXPECT_GE(sent, 1u) << "as far as its progress told";
  EXPECT_LT(sent, 1000u);
  EXPECT_TRUE(lines[0].ends_with("; the chip holds a partial program\"}")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "\"port_opened\":true")) << "it was uploading";
  EXPECT_TRUE(Has(lines[0], "\"failed\":null,")) << "what reached the chip is unknown";
  EXPECT_TRUE(Has(lines[0], "\"try\":null,")) << "nor which try it was on";
  EXPECT_TRUE(Has(lines[1], "\"port\":\"COM2\"") && Has(lines[1], "\"outcome\":\"ok\"")) << lines[1];
  EXPECT_TRUE(Has(run.Err, "zelkaro-cli: error: COM1: its worker process was ended by signal 9 (Killed) without a result, after "
                           "at least " + std::to_string(sent) + " of 1000 bytes; the chip holds a partial program\n"))
      << run.Err;
  EXPECT_EQ(second.WaitForTrace(WireFor(big).size()), WireFor(big));
  // Reaped, not left a zombie. Whether COM1 is free cannot be asked here for a user: a killed
  // process leaves the pseudo-terminal's exclusive flag set while the simulator holds it open,
  // which only root passes; a real device drops it with its last close.
  errno = 0;
  EXPECT_EQ(::kill(worker, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  if (::geteuid() == 0) {
    EXPECT_TRUE(PortIsFree(com1));
  }
}

// A device path may hold a newline or an escape; it must come back from its worker as given.
TEST_F(CliProgram, APortNameWithControlCharactersPassesItsWorkerIntact) {
  const fs::path odd = dir.Path() / "odd\nport \x1b[2J";
  SimProcess oddSim(odd);
  SimProcess plain(com2);
  const CliRun run =
      Cli({"flash", Bin("image.bin", image).string(), "--port", odd.string(), "--port", "COM2", "--json"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const auto lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  // The port and device fields hold the raw name with JSON's escapes applied once.
  const std::string quoted = dir.Path().string() + "/odd\\nport \\u001b[2J";
  EXPECT_TRUE(lines[0].starts_with("{\"schema\":1,\"port\":\"" + quoted + "\",\"device\":\"" + quoted + "\",")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "\"outcome\":\"ok\"")) << lines[0];
  // The message was made printable before it went into the JSON: the newline is already a
  // backslash and an n, and JSON doubles that backslash. The escape character therefore reads x1B
  // here and u001b in the fields above.
  EXPECT_TRUE(lines[0].ends_with("\"message\":\"" + dir.Path().string() + "/odd\\\\nport \\\\x1B[2J: Flash bin: 40 "
                                 "bytes sent, all echoed back\"}"))
      << lines[0];
  EXPECT_TRUE(Has(lines[1], "\"port\":\"COM2\"")) << lines[1];
  EXPECT_EQ(oddSim.WaitForTrace(WireFor(image).size()), WireFor(image));
}

// A build that rewrites the file while the ports start: every chip gets the same program.
TEST_F(CliProgram, AFileReplacedWhileThreePortsStartGivesThemAllOneImage) {
  const fs::path com3 = dir.Path() / "com3";
  SimProcess sims[] = {SimProcess(com1), SimProcess(com2), SimProcess(com3)};
  // Two images of equal length, so a chip's trace is as long with one as with the other and the
  // wait below fits both.
  const Bytes images[] = {SeededBinary(40, 21), SeededBinary(40, 22)};
  const fs::path file = Bin("image.bin", images[0]);
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::thread build([&] {
    // Starts with image 1, as image 0 is already in place, and then alternates. The new file is
    // written beside the old one and renamed over it, so a reader opening the name gets one whole
    // image or the other, never a half-written one.
    for (int i = 1; !done; ++i) {
      Bin("next.bin", images[i % 2]);
      fs::rename(dir.Path() / "next.bin", file);
      started = true;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });
  while (!started) std::this_thread::yield();
  std::vector<std::string> env = Env();
  env.push_back("ZELKARO_COM3=" + com3.string());
  const CliRun run =
      RunCli({{"flash", file.string(), "--port", "COM1", "--port", "COM2", "--port", "COM3", "--json"}, env});
  done = true;
  // Joined before any ASSERT can leave the test, since destroying a thread that was not joined
  // ends the program.
  build.join();
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const Bytes first = sims[0].WaitForTrace(WireFor(images[0]).size());
  // Which image wins is a matter of timing and either will do. What counts is that the other two
  // ports got the same one and that each result line names its digest.
  EXPECT_TRUE(first == WireFor(images[0]) || first == WireFor(images[1]));
  const Bytes flashed = first == WireFor(images[0]) ? images[0] : images[1];
  for (const auto& sim : sims) EXPECT_EQ(sim.WaitForTrace(first.size()), first) << sim.Link();
  const auto lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 3u) << run.Out;
  for (const auto& line : lines)
    EXPECT_TRUE(Has(line, "\"sha256\":\"" + Sha256Hex(flashed.data(), flashed.size()) + "\"")) << line;
}

// A production line must not take a result that never reached it for one that did.
TEST_F(CliProgram, OutputThatCannotBeWrittenIsSaidOnStderrWithExit6) {
  SimProcess first(com1);
  SimProcess second(com2);
  const std::string bin = Bin("image.bin", image).string();
  // The rows cover different ways of writing to stdout: a plain result, JSON, several ports, a
  // check, the version and a help text.
  const std::vector<std::vector<std::string>> rows = {
      {"erase", "--json"},
      {"erase"},
      {"flash", bin, "--json"},
      {"flash", bin, "--port", "COM1", "--port", "COM2", "--json"},
      {"check", bin, "--json"},
      {"--version"},
      {"flash", "--help"},
  };
  for (const auto& args : rows) {
    // Writing to /dev/full fails as on a full disk. The chip may well be flashed by then; exit
    // code 6 says that the result was lost, not that the upload failed.
    const CliRun run = RunCli({args, Env(), false, "/dev/full"});
    EXPECT_EQ(run.ExitCode, 6) << args[0] << " " << args[1];
    EXPECT_TRUE(Has(run.Err, "zelkaro-cli: error: cannot write the output: No space left on device\n"))
        << args[0] << " " << args[1] << ": " << run.Err;
  }
}

// With --json the results go to stdout: a stderr that cannot take its lines leaves each
// object's exit_code the process's own.
TEST_F(CliProgram, AStderrThatCannotBeWrittenKeepsTheJsonsExitCode) {
  SimProcess sim(com2, {"--baud", "0", "--wrong-echo", "3"});
  const std::string bin = Bin("image.bin", image).string();
  for (const auto& args : std::vector<std::vector<std::string>>{{"flash", bin, "--json"}, {"erase", "--json"}}) {
    const CliRun run = RunCli({.Args = args, .Env = Env(), .ErrFile = "/dev/full"});
    EXPECT_TRUE(Has(run.Out, "\"exit_code\":" + std::to_string(run.ExitCode) + ",")) << args[0] << ": " << run.Out;
  }
}

TEST_F(CliProgram, ProgressOnATerminalNotOnAPipe) {
  SimProcess sim(com2);  // instant answers: the host's 5 ms a byte still makes the run last
  const fs::path file = Bin("image.bin", SeededBinary(200, 14));
  for (const bool terminal : {true, false}) {
    const CliRun run = RunCli({{"flash", file.string()}, Env(), terminal});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "COM2: Flash bin: 200 bytes sent, all echoed back\n");
    if (terminal) {
      EXPECT_TRUE(Has(run.Err, "\rCOM2 Flash bin: uploading [")) << run.Err;
      EXPECT_TRUE(Has(run.Err, "/200 ")) << run.Err;
      EXPECT_TRUE(Has(run.Err, " left")) << run.Err;
      EXPECT_TRUE(run.Err.ends_with("\r")) << "the bar is wiped before the result";
      // Ten redraws a second at most: 200 bytes take well under 3 s here.
      const auto redraws = std::count(run.Err.begin(), run.Err.end(), '\r');
      // 3 s at ten a second and the first draw make 31; with two carriage returns allowed for
      // each, the limit is 62.
      EXPECT_LE(redraws, 2 * (1 + 10 * 3)) << run.Err;
    } else {
      EXPECT_EQ(run.Err, "");
    }
  }
}

TEST_F(CliProgram, CheckPrintsSizeHighestAddressAndTheDigestAndSendsNothing) {
  SimProcess sim(com2);
  const fs::path hex = Write(dir.Path() / "image.hex", SrecCatHex(dir.Path(), image));
  const std::string digest = Sha256Hex(image.data(), image.size());
  const CliRun run = Cli({"check", hex.string()});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "image.hex: image size 40 bytes (highest address + 1), 40 data bytes, sha256 " + digest + "\n");
  // A gap is in the image size, not in the data bytes.
  const fs::path gapped = Write(dir.Path() / "gapped.hex", ":01001000559A\n:00000001FF\n");
  EXPECT_TRUE(Cli({"check", gapped.string()}).Out.starts_with("gapped.hex: image size 17 bytes (highest address + 1), 1 data bytes,"));

  VectorLog dump;
  LoadFlashFile(CommandKind::FlashHex, hex, dump);
  std::string lines;
  for (const auto& line : dump.Lines) lines += line + "\n";
  const CliRun dumped = Cli({"check", hex.string(), "--dump"});
  EXPECT_EQ(dumped.Out, lines + run.Out);

  const CliRun json = Cli({"check", hex.string(), "--json"});
  EXPECT_TRUE(json.Out.starts_with("{\"schema\":1,\"port\":null,\"device\":null,\"command\":\"check\",\"file\":\"" +
                                   hex.string() + "\",\"format\":\"hex\",\"started\":\""))
      << json.Out;
  EXPECT_TRUE(json.Out.ends_with(",\"outcome\":\"ok\",\"exit_code\":0,\"error\":null,\"size\":40,\"highest_address\":39,"
                                 "\"stored\":40,\"sha256\":\"" +
                                 digest + "\",\"end_record_missing\":false}\n"))
      << json.Out;
  const CliRun both = Cli({"check", hex.string(), "--dump", "--json"});
  EXPECT_EQ(both.Err, lines) << "the dump beside the JSON, not in it";
  EXPECT_EQ(std::count(both.Out.begin(), both.Out.end(), '\n'), 1) << both.Out;
  EXPECT_EQ(sim.Trace(), Bytes{});
}

TEST_F(CliProgram, HelpForEachCommandAndTheVersion) {
  for (const char* command : {"flash", "erase", "check", "ports"}) {
    const CliRun run = Cli({command, "--help"});
    EXPECT_EQ(run.ExitCode, 0) << command;
    EXPECT_TRUE(run.Out.starts_with(std::string("usage: zelkaro-cli ") + command)) << run.Out;
    EXPECT_TRUE(Has(run.Out, "Exit status")) << command;
    EXPECT_FALSE(Has(run.Out, "--worker")) << "internal, not the user's";
  }
  EXPECT_EQ(Cli({"--version"}).Out, std::string("zelkaro-cli ") + ZelkaroVersion + "\n");
  const CliRun bare = Cli({});
  EXPECT_EQ(bare.ExitCode, 2);
  EXPECT_EQ(bare.Err, "zelkaro-cli: error: no command given\nTry 'zelkaro-cli --help'.\n");
}

// The exit codes' meanings, word for word, in --help, the man page and the README.
std::map<int, std::string> ExitCodesIn(const std::string& text, const std::regex& row) {
  // Group 1 of the pattern is the code and group 2 its meaning. Keyed by code, the maps compare
  // equal whatever the order of the rows in a text.
  std::map<int, std::string> codes;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
    codes[std::stoi((*it)[1])] = (*it)[2];
  return codes;
}

TEST_F(CliProgram, ExitCodesMeanTheSameInHelpManPageAndReadme) {
  const std::string help = Cli({"--help"}).Out;
  const auto read = [](const char* name) {
    std::string text = Text(hex_producers::ReadAll(fs::path(ZELKARO_SOURCE_DIR) / name));
    // The man page writes a hyphen as a backslash and a minus; without this its texts would differ
    // from the help's wherever one occurs.
    for (auto at = text.find("\\-"); at != std::string::npos; at = text.find("\\-")) text.replace(at, 2, "-");
    return text;
  };
  const auto inHelp = ExitCodesIn(help, std::regex(R"(\n  (\d)  ([^\n]+))"));
  // The codes 0 to 6. Checked first, because patterns that found nothing would give empty maps,
  // and those compare equal.
  ASSERT_EQ(inHelp.size(), 7u) << help;
  // In the man page a code stands in bold after a .TP line, with its meaning on the next; in the
  // README it is the first cell of a table row.
  EXPECT_EQ(ExitCodesIn(read("packaging/man/zelkaro-cli.1"), std::regex(R"(\n\.TP\n\.B (\d)\n([^\n]+))")), inHelp);
  EXPECT_EQ(ExitCodesIn(read("README.md"), std::regex(R"(\n\| (\d) \| ([^\n]+) \|)")), inHelp);
}

TEST_F(CliProgram, PortsProbeSaysWhichOpenNow) {
  SimProcess sim(com2);
  SimProcess held(com1);
  // A held port and a free one side by side: the probe has to name the reason for the first and
  // still end with 0.
  PortHolder other(com1);
  const CliRun run = Cli({"ports", "--probe"});
  EXPECT_EQ(run.ExitCode, 0);
  // Only the start is compared, as the machine's own ports may follow the two named ones.
  EXPECT_TRUE(run.Out.starts_with("COM1 -> " + com1.string() +
                                  " (ZELKARO_COM1): does not open (busy: held by another program)\nCOM2 -> " +
                                  com2.string() + " (ZELKARO_COM2): opens\n"))
      << run.Out;
  EXPECT_EQ(sim.Trace(), Bytes{}) << "a port test sends nothing";
  EXPECT_TRUE(PortIsFree(com2));
}

// zelkaro-cli with every open it makes written to a log, "tty PATH" for a terminal.
class CliOpens : public CliProgram {
 protected:
  CliRun Recorded(const std::vector<std::string>& args) {
    // Removed first, so that what is read afterwards comes from this run alone.
    fs::remove(log);
    std::vector<std::string> env = Env();
    // The dynamic loader puts the recorder ahead of the C library in the program, where it sees
    // the calls to open.
    env.push_back(std::string("LD_PRELOAD=") + ZELKARO_OPEN_RECORDER);
    env.push_back("ZELKARO_OPEN_LOG=" + log.string());
    // AddressSanitizer wants to come first; the recorder only watches.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept and this one is added after a colon; a run without
    // AddressSanitizer ignores the variable.
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    return RunCli({args, env});
  }
  std::vector<std::string> Ttys() const {
    std::vector<std::string> ttys;
    const std::string text = Text(hex_producers::ReadAll(log));
    // Takes a match only at the start of a line, so the same letters inside a path are not
    // counted, and drops the four characters of the mark. After each match the search goes on from
    // the next newline.
    for (std::size_t at = 0; (at = text.find("tty ", at)) != std::string::npos; at = text.find('\n', at))
      if (at == 0 || text[at - 1] == '\n') ttys.push_back(text.substr(at + 4, text.find('\n', at) - at - 4));
    return ttys;
  }
  // Looks in entries of either kind, so a port opened as something other than a terminal is found
  // too. The newline closes the path, which keeps com1 from matching com10.
  bool Named(const fs::path& port) const { return Has(Text(hex_producers::ReadAll(log)), port.string() + "\n"); }

  fs::path log = dir.Path() / "opens.log";
};

TEST_F(CliOpens, PortsOpensNoPortProbeDoes) {
  SimProcess sim1(com1);
  SimProcess sim2(com2);
  for (const auto& args : {std::vector<std::string>{"ports"}, std::vector<std::string>{"ports", "--json"}}) {
    SCOPED_TRACE(args.back());
    const CliRun run = Recorded(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(Ttys(), std::vector<std::string>{}) << "listing opened a terminal";
    EXPECT_FALSE(Named(com1) || Named(com2)) << "listing opened a port";
  }
  // Without this the empty lists above would also pass if the recorder had not been loaded.
  EXPECT_TRUE(Has(Text(hex_producers::ReadAll(log)), "file ")) << "the recorder saw no open at all";

  const CliRun probed = Recorded({"ports", "--probe"});
  EXPECT_EQ(probed.ExitCode, 0);
  const auto ttys = Ttys();  // COM1 and COM2 first, then this machine's own ports
  ASSERT_GE(ttys.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(ttys.begin(), ttys.begin() + 2),
            (std::vector<std::string>{com1.string(), com2.string()}))
      << "--probe opens each port once";
  EXPECT_EQ(sim1.Trace(), Bytes{});
  EXPECT_EQ(sim2.Trace(), Bytes{});
}

TEST_F(CliProgram, PortsListsWhatEachPortIsAndWhetherItMayBeOpened) {
  SimProcess sim(com2);  // com1 has nothing behind it
  const CliRun run = Cli({"ports"});
  // An absent port is a finding and not an error, so the exit code stays 0.
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.Out.starts_with("COM1 -> " + com1.string() + " (ZELKARO_COM1): no such device\nCOM2 -> " +
                                  com2.string() + " (ZELKARO_COM2): access ok\n"))
      << run.Out;

  const CliRun json = Cli({"ports", "--json"});
  EXPECT_EQ(json.ExitCode, 0);
  // A pseudo-terminal is no USB device, so the driver and USB fields are null, and its identity is
  // the device path.
  const std::string com2Object =
      "{\"port\":\"COM2\",\"device\":\"" + com2.string() +
      "\",\"mapped_by\":\"ZELKARO_COM2\",\"present\":true,\"name\":\"com2\",\"identity\":\"" + com2.string() +
      "\",\"by_id\":null,\"friendly_name\":null,\"driver\":null,\"vendor_id\":null,\"product_id\":null,"
      "\"manufacturer\":null,\"product\":null,\"serial\":null,\"may_open\":true,\"access_reason\":null}\n";
  EXPECT_TRUE(Has(json.Out, "{\"port\":\"COM1\",\"device\":\"" + com1.string() +
                                "\",\"mapped_by\":\"ZELKARO_COM1\",\"present\":false,"))
      << json.Out;
  EXPECT_TRUE(Has(json.Out, "\"may_open\":false,\"access_reason\":\"no such device\"}\n" + com2Object)) << json.Out;
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = json.Out.find('\n', at)) != std::string::npos; ++at) ++lines;
  // The objects hold no nested ones, so as many opening braces as newlines means one object on
  // each line.
  EXPECT_EQ(lines, static_cast<std::size_t>(std::count(json.Out.begin(), json.Out.end(), '{')))
      << "one object a line";
  EXPECT_EQ(sim.Trace(), Bytes{});
}

}  // namespace
