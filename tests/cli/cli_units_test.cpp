// zelkaro-cli's own parts in process: the parser and its refusals, the exit codes and result
// lines, the JSON, the progress line and what a worker tells its parent.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <thread>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
#include <ostream>

#include "cli_options.h"
#include "com_name_cases.h"
#include "command_report.h"
#include "json_text.h"
#include "progress_line.h"
#include "serial_devices.h"
#include "stderr_buffer.h"
#include "step_log.h"
#include "worker_protocol.h"

namespace {

using Words = std::vector<std::string>;

// One accepted command line and the options it must turn into. Rows fill the fields by position,
// so a new field belongs at the end, with a default. The three flags have none, and a row spells
// them out; verbose and trigger have defaults, so only the rows about them name a value.
struct GoodLine {
  const char* name;
  Words args;
  CliCommand command;
  const char* file;
  Words ports;
  bool json, quiet, dump;
  int verbose = 0;
  char trigger = '\n';
};
// GoogleTest finds this by argument type and prints the row's name when a case fails; without it
// the struct would come out as raw bytes.
void PrintTo(const GoodLine& c, std::ostream* os) { *os << c.name; }

// The parameterized cases run under the suite name Lines/CliParse, so the plain TESTs named
// CliParse further down do not clash with this fixture.
class CliParse : public ::testing::TestWithParam<GoodLine> {};

TEST_P(CliParse, TakesTheLine) {
  const GoodLine& c = GetParam();
  const CliOptions o = ParseCliOptions(c.args);
  // An assertion and not an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(o.Command.has_value());
  EXPECT_EQ(*o.Command, c.command);
  // Commands without a file compare against "", which is what an unset path gives.
  EXPECT_EQ(o.File.string(), c.file);
  EXPECT_EQ(o.Ports, c.ports);
  EXPECT_EQ(o.Json, c.json);
  EXPECT_EQ(o.Quiet, c.quiet);
  EXPECT_EQ(o.Dump, c.dump);
  EXPECT_EQ(o.Verbose, c.verbose);
  EXPECT_EQ(o.Trigger, c.trigger);
  EXPECT_FALSE(o.Help);
}

// Pins how words combine. In "-qvvpCOM1" the letters are read one by one until p, which takes the
// rest as its value, so that row expects quiet, verbose 2 and port COM1. COM names come out in
// upper case while device paths stay as typed, and ports keep the order given, also across the
// command word. Three v's still count as 2. Row names become test names, so they must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliParse,
    ::testing::Values(
        GoodLine{"FlashDefaults", {"flash", "a.hex"}, CliCommand::Flash, "a.hex", {}, false, false, false},
        GoodLine{"PortsInOrderAnyCase",
                 {"flash", "--port", "COM3", "a.bin", "--port=com1", "--port", "/dev/ttyUSB0"},
                 CliCommand::Flash, "a.bin", {"COM3", "COM1", "/dev/ttyUSB0"}, false, false, false},
        GoodLine{"JsonQuiet", {"erase", "--json", "--quiet"}, CliCommand::Erase, "", {}, true, true, false},
        GoodLine{"FileAfterDoubleDash", {"flash", "--", "--odd.hex"}, CliCommand::Flash, "--odd.hex", {}, false,
                 false, false},
        GoodLine{"CheckDump", {"check", "x.ihx", "--dump"}, CliCommand::Check, "x.ihx", {}, false, false, true},
        GoodLine{"Ports", {"ports"}, CliCommand::Ports, "", {}, false, false, false},
        GoodLine{"ShortOptionsJoinedApartGrouped", {"flash", "-pCOM1", "a.hex", "-p", "com3", "-qj"},
                 CliCommand::Flash, "a.hex", {"COM1", "COM3"}, true, true, false},
        GoodLine{"AGroupEndsWithItsValue", {"erase", "-jqp/dev/ttyUSB0"}, CliCommand::Erase, "", {"/dev/ttyUSB0"},
                 true, true, false},
        GoodLine{"NoShortOptionsAfterDoubleDash", {"check", "--", "-qj"}, CliCommand::Check, "-qj", {}, false, false,
                 false},
        GoodLine{"GlobalOptionsBeforeTheCommand", {"-p", "COM7", "-q", "flash", "f.hex", "-p", "COM3"},
                 CliCommand::Flash, "f.hex", {"COM7", "COM3"}, false, true, false},
        GoodLine{"GlobalGroupAndJoinedValue", {"-jpCOM1", "erase"}, CliCommand::Erase, "", {"COM1"}, true, false,
                 false},
        GoodLine{"ADashedPortNameAfterEquals", {"erase", "--port=-odd-name"}, CliCommand::Erase, "", {"-odd-name"},
                 false, false, false},
        GoodLine{"VerboseBeforeAndAfterTheCommandAddsUp", {"-v", "flash", "a.hex", "--verbose"}, CliCommand::Flash,
                 "a.hex", {}, false, false, false, 2},
        GoodLine{"VvInAGroupWithPort", {"station", "a.bin", "-qvvpCOM1"}, CliCommand::Station, "a.bin", {"COM1"},
                 false, true, false, 2},
        GoodLine{"TriggerKey", {"station", "a.bin", "--trigger", "x"}, CliCommand::Station, "a.bin", {}, false, false,
                 false, 0, 'x'},
        GoodLine{"TriggerSpace", {"station", "a.bin", "--trigger=space"}, CliCommand::Station, "a.bin", {}, false,
                 false, false, 0, ' '},
        GoodLine{"VerboseStopsAtTwo", {"erase", "-vvv"}, CliCommand::Erase, "", {}, false, false, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused command line and a piece of the message it must give. The piece is searched for
// anywhere in the text, so the wording around it may change without breaking the row.
struct BadLine {
  const char* name;
  Words args;
  const char* says;
};
void PrintTo(const BadLine& c, std::ostream* os) { *os << c.name; }

class CliRefuse : public ::testing::TestWithParam<BadLine> {};

TEST_P(CliRefuse, SaysWhatIsWrong) {
  const BadLine& c = GetParam();
  try {
    ParseCliOptions(c.args);
    // Reached only when the parser returns normally. An exception of another type is not caught
    // here and fails the test by itself.
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& error) {
    EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
  }
}

// Where a message names an option, it is the long form even if the short one was typed: "-qp"
// complains about --port. Repeats are judged on the normalized value, so COM1 and com1 are the
// same port, while --format may not be repeated even with the same value. Options are also checked
// against the command, and a global one given before it is refused once the command turns out not
// to take it.
INSTANTIATE_TEST_SUITE_P(
    Lines, CliRefuse,
    ::testing::Values(BadLine{"Nothing", {}, "no command given"},
                      BadLine{"UnknownCommand", {"program", "a.hex"}, "unknown command \"program\""},
                      BadLine{"NoFile", {"flash"}, "flash: no FILE given"},
                      BadLine{"TwoFiles", {"flash", "a.hex", "b.hex"}, "one FILE only, got \"b.hex\" too"},
                      BadLine{"EraseTakesNoFile", {"erase", "a.hex"}, "erase: unexpected argument \"a.hex\""},
                      BadLine{"UnknownOption", {"flash", "a.hex", "--verify"}, "unknown option \"--verify\""},
                      BadLine{"OptionOfAnotherCommand", {"erase", "--dump"}, "erase: unknown option \"--dump\""},
                      BadLine{"PortWithoutValue", {"erase", "--port"}, "--port: needs a value"},
                      BadLine{"PortThatIsNoPort", {"erase", "--port", "ttyUSB0"}, "\"ttyUSB0\" is not a port"},
                      BadLine{"PortTwice", {"erase", "--port", "COM1", "--port", "com1"}, "--port COM1 is given twice"},
                      BadLine{"BadFormat", {"flash", "a", "--format", "srec"}, "\"srec\" is neither hex nor bin"},
                      BadLine{"FlagWithValue", {"flash", "a.hex", "--json=yes"}, "--json: takes no value"},
                      BadLine{"FormatTwice", {"flash", "a", "-f", "hex", "--format", "bin"}, "--format is given twice"},
                      BadLine{"FormatTwiceEvenTheSame", {"check", "a", "-fbin", "-f", "bin"}, "--format is given twice"},
                      BadLine{"ShortPortWithoutValue", {"erase", "-qp"}, "--port: needs a value"},
                      BadLine{"UnknownShortLetterInAGroup", {"erase", "-qx"}, "erase: unknown option \"-x\""},
                      BadLine{"ProbeHasNoShortForm", {"ports", "-P"}, "ports: unknown option \"-P\""},
                      BadLine{"AValueIsNotTakenAcrossDoubleDash", {"check", "--format", "--", "a.hex"},
                              "--format: needs a value"},
                      // A forgotten port name, not a port called "--quiet" or "--json".
                      BadLine{"PortThenQuiet", {"flash", "a.hex", "-p", "-q"},
                              "--port: needs a value, got the option \"--quiet\"; a port whose name starts with '-' "
                              "takes --port=NAME"},
                      BadLine{"PortThenJsonBeforeTheCommand", {"-p", "-j", "erase"},
                              "--port: needs a value, got the option \"-j\""},
                      BadLine{"AGlobalOptionTheCommandDoesNotTake", {"-p", "COM1", "check", "a.hex"},
                              "check: unknown option \"--port\""},
                      BadLine{"NoGlobalDumpBeforeTheCommand", {"--dump", "check", "a.hex"},
                              "unknown option \"--dump\" (the options before a command are"},
                      BadLine{"OnlyGlobalOptions", {"-q"}, "no command given"},
                      BadLine{"WaitForPortNotANumber", {"erase", "--wait-for-port", "soon"},
                              "--wait-for-port: \"soon\" is not a number of seconds"},
                      BadLine{"WaitForPortNegative", {"erase", "--wait-for-port=-1"}, "is not a number of seconds"},
                      BadLine{"EraseHasNoRetries", {"erase", "--retries", "1"}, "erase: unknown option \"--retries\""},
                      BadLine{"RetriesNotAWholeNumber", {"flash", "a.hex", "--retries", "1.5"},
                              "--retries: \"1.5\" is not a whole number from 0 to 100"},
                      BadLine{"TooManyRetries", {"flash", "a.hex", "--retries=101"}, "is not a whole number"},
                      BadLine{"TriggerIsOneKey", {"station", "a.bin", "--trigger", "xy"}, "--trigger: \"xy\" is not a key"},
                      BadLine{"TriggerIsNotQ", {"station", "a.bin", "--trigger=q"}, "not q, which ends"},
                      BadLine{"FlashHasNoTrigger", {"flash", "a.bin", "--trigger", "x"}, "flash: unknown option \"--trigger\""},
                      BadLine{"CheckIsNotVerbose", {"-v", "check", "a.hex"}, "check: unknown option \"--verbose\""},
                      BadLine{"CheckDoesNotWait", {"check", "a.hex", "--wait-for-port", "2"},
                              "check: unknown option \"--wait-for-port\""},
                      BadLine{"MatchWithoutOnPlug", {"station", "a.hex", "--match", "usb:0403:6001"},
                              "station: --match chooses among the ports --on-plug sees; give --on-plug too"},
                      BadLine{"MatchEmpty", {"station", "a.hex", "--on-plug", "--match="}, "--match: needs a pattern"},
                      BadLine{"MatchUsbAlone", {"station", "a.hex", "--on-plug", "--match", "usb:"},
                              "--match: \"usb:\" needs a VID:PID or a USB serial after it"},
                      BadLine{"MatchTwice", {"station", "a.hex", "--on-plug", "--match", "a*", "--match", "b*"},
                              "--match is given twice"},
                      BadLine{"OnPlugTakesNoTrigger", {"station", "a.hex", "--on-plug", "--trigger", "space"},
                              "under --on-plug a board starts when it is plugged in; drop --trigger"},
                      BadLine{"OnPlugWaitsItself", {"station", "a.hex", "--on-plug", "--wait-for-port", "5"},
                              "--on-plug waits for every port itself"},
                      BadLine{"FlashHasNoOnPlug", {"flash", "a.hex", "--on-plug"}, "flash: unknown option \"--on-plug\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliParse, HelpAndVersionWhereverAsked) {
  EXPECT_TRUE(ParseCliOptions({"--help"}).Help);
  // There is no FILE here, which would be refused for flash; asking for help lifts that
  // requirement but still keeps the command, so the help can be the one for flash.
  const CliOptions flashHelp = ParseCliOptions({"flash", "--port", "COM1", "--help"});
  EXPECT_TRUE(flashHelp.Help);
  EXPECT_EQ(flashHelp.Command, CliCommand::Flash);
  // The word help followed by a command selects that command, just as --help after it does.
  EXPECT_EQ(ParseCliOptions({"help", "check"}).Command, CliCommand::Check);
  EXPECT_TRUE(ParseCliOptions({"--version"}).Version);
  EXPECT_TRUE(ParseCliOptions({"-V"}).Version);
  EXPECT_TRUE(ParseCliOptions({"check", "a.hex", "-jh"}).Help);
  const CliOptions formatted = ParseCliOptions({"check", "a", "-fhex"});
  EXPECT_EQ(formatted.Format, FileFormat::Hex);
  // Streams the command's name on failure, since the three share one expectation.
  for (const auto command : {CliCommand::Flash, CliCommand::Erase, CliCommand::Check})
    EXPECT_NE(UsageText(command).find("Exit status"), std::string::npos) << CliCommandName(command);
  // With no command the general usage text is returned, and it must list the exit codes too.
  EXPECT_NE(UsageText(std::nullopt).find("  3  the port did not open (nothing sent)"), std::string::npos);
  // Erase sends no file: nothing to echo back, no file to refuse.
  const std::string erase = UsageText(CliCommand::Erase);
  // The four lines are matched as one string, so codes 0 to 3 must follow one another with nothing
  // between them.
  EXPECT_NE(erase.find("  0  the erase was sent\n  1  the command failed\n  2  usage error (nothing sent)\n  3  "),
            std::string::npos) << erase;
  // Only the part from the exit codes on is searched for the forbidden words; the rest of the help
  // text may use them.
  const std::string codes = erase.substr(erase.find("Exit status"));
  for (const char* other : {"echo", "refused", "check:"}) EXPECT_EQ(codes.find(other), std::string::npos) << other;
  EXPECT_NE(erase.find("  6  the output could not be written"), std::string::npos) << erase;
}

// The lambda parses first and applies the variable's text second, so the second step can see
// whether the line already named ports. A null pointer stands for a variable that is not set, as
// getenv reports it.
TEST(CliParse, ZelkaroPortIsTheDefaultPortList) {
  const auto ports = [](Words args, const char* env) {
    CliOptions options = ParseCliOptions(args);
    ApplyPortEnvironment(options, env);
    return options.Ports;
  };
  // The list is split at commas, normalized like --port values, and the empty piece after the last
  // comma is ignored.
  EXPECT_EQ(ports({"flash", "a.hex"}, "com3,/dev/ttyUSB0,"), (Words{"COM3", "/dev/ttyUSB0"}));
  EXPECT_EQ(ports({"erase", "-p", "COM1"}, "COM3"), Words{"COM1"}) << "--port wins";
  EXPECT_EQ(ports({"erase"}, nullptr), Words{});
  EXPECT_EQ(ports({"erase"}, ""), Words{});
  EXPECT_EQ(ports({"station", "a.hex"}, "COM3"), Words{"COM3"});
  // With --on-plug the variable is left out of account, although the same command without it takes
  // COM3 from there.
  EXPECT_EQ(ports({"station", "a.hex", "--on-plug"}, "COM3"), Words{}) << "a --port there is flashed at once";
  EXPECT_EQ(ParseCliOptions({"erase", "--wait-for-port", "1.5"}).WaitForPort, 1.5);
  try {
    // The first name is good and the second is not, so one bad entry refuses the whole list. The
    // message must begin with the variable's name, or the user would look for a --port never
    // typed.
    ports({"erase"}, "COM3,ttyUSB0");
    ADD_FAILURE() << "accepted";
  } catch (const UsageError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("ZELKARO_PORT: --port: \"ttyUSB0\" is not a port")) << error.what();
  }
  // The duplicate check applies to the variable as well, and again after the names are put in
  // upper case.
  EXPECT_THROW(ports({"erase"}, "COM3,com3"), UsageError) << "twice";
}

// JsonAsked looks at the raw words because ParseCliOptions throws on a line such as the first one
// and leaves no options to ask. It must still read words as the parser does: a letter after -p is
// a value, and words after a double dash are file names.
TEST(CliParse, JsonAskedEvenOnAWrongLine) {
  EXPECT_TRUE(JsonAsked({"flash", "--bogus", "--json"}));
  EXPECT_TRUE(JsonAsked({"erase", "-qj"}));
  EXPECT_FALSE(JsonAsked({"erase", "-pj"})) << "j is -p's value there";
  EXPECT_FALSE(JsonAsked({"check", "--", "--json"})) << "a file named --json";
  EXPECT_FALSE(JsonAsked({"flash", "a.hex"}));
}

// Only the extension of the last path component counts, in any case: dir.hex/a.bin is bin. An
// explicit --format wins over it, and is needed for a name with no extension or an unknown one.
// The bare name "hex" has no extension, so it is refused as well.
TEST(CliParse, FormatFromTheExtensionUnlessGiven) {
  const auto format = [](Words args) { return FormatOf(ParseCliOptions(args)); };
  EXPECT_EQ(format({"flash", "a.hex"}), FileFormat::Hex);
  EXPECT_EQ(format({"flash", "A.IHX"}), FileFormat::Hex);
  EXPECT_EQ(format({"flash", "dir.hex/a.bin"}), FileFormat::Bin);
  EXPECT_EQ(format({"flash", "a.hex", "--format", "bin"}), FileFormat::Bin);
  EXPECT_EQ(format({"check", "image", "--format=hex"}), FileFormat::Hex);
  EXPECT_THROW(format({"flash", "a.txt"}), UsageError);
  EXPECT_THROW(format({"flash", "hex"}), UsageError);
}

TEST(CliParse, PortModeTexts) {
  // The mode text is the port, a colon, then 9600 baud, no parity, 8 data bits and 1 stop bit.
  EXPECT_EQ(PortModeFor("COM2"), "COM2:9600,N,8,1");
  EXPECT_EQ(PortModeFor("com12"), "COM12:9600,N,8,1");
  // The device name holds a colon of its own, so the settings begin after the last colon and not
  // after the first.
  EXPECT_EQ(PortModeFor("/dev/serial/by-id/usb-x:y-port0"), "/dev/serial/by-id/usb-x:y-port0:9600,N,8,1");
  // A COM name needs its number and a path needs a device name after the slash; both are refused
  // before anything is opened.
  EXPECT_THROW(PortModeFor("COM"), UsageError);
  EXPECT_THROW(PortModeFor("/"), UsageError);
}

TEST(CliParse, ComPortsByTheOneRule) {
  for (const auto& c : ComNameCases) {
    SCOPED_TRACE(std::string("\"") + c.name + "\"");
    // Stays empty when PortModeFor refuses the name, which lets the checks below handle a refusal
    // and an accepted other name alike.
    std::string mode;
    try {
      mode = PortModeFor(c.name);
    } catch (const UsageError&) {
    }
    // A number of 0 in the shared table marks a name that is not a COM port. Otherwise the number
    // is printed back without decoration, so differently written names of one port end in the same
    // mode text.
    if (c.number)
      EXPECT_EQ(mode, "COM" + std::to_string(c.number) + ":9600,N,8,1");
    else  // refused, or on Linux a by-id name ("COM-1"), never a COM port
      EXPECT_FALSE(mode.starts_with("COM")) << mode;
  }
}

// A small sysfs: USB adapters (two ports of one with the same serial) and the by-id names
// beside them.
class FakeAdapters : public ::testing::Test {
 protected:
  // The last two ports share the bus position 1-2 and so one usb directory; the second call writes
  // the same vendor and serial files again with the same content.
  void SetUp() override {
    Adapter("ttyUSB0", "1-1", "A1B2C3");
    Adapter("ttyUSB1", "1-2", "FT4ABCDE");
    Adapter("ttyUSB2", "1-2", "FT4ABCDE");
  }
  // The next test in this process uses the same root, and creating a symlink that already exists
  // would throw, so the tree has to go after each test.
  void TearDown() override { std::filesystem::remove_all(root); }
  // Builds one port the way sysfs lays it out. The class entry's device link ends in the tty
  // directory under the interface, and idVendor and serial lie two levels above that, in the usb
  // directory. For ttyUSB0 the link ends in devices/usb1/1-1/1-1:1.0/ttyUSB0 and the serial is in
  // devices/usb1/1-1.
  void Adapter(const std::string& tty, const std::string& bus, const std::string& serial) const {
    const auto usb = roots.Sys / "devices/usb1" / bus;
    std::filesystem::create_directories(usb / (bus + ":1.0") / tty);
    std::ofstream(usb / "idVendor") << "0403\n";
    std::ofstream(usb / "serial") << serial << "\n";
    std::filesystem::create_directories(roots.Sys / "class/tty" / tty);
    std::filesystem::create_directory_symlink(usb / (bus + ":1.0") / tty, roots.Sys / "class/tty" / tty / "device");
    std::filesystem::create_directories(roots.Dev);
    // An empty regular file takes the place of the device node; it is enough for tests that ask
    // whether the path exists and do not open a port.
    std::ofstream(roots.Dev / tty).flush();
  }
  // Turns the exception into its text, so that a refusal and an acceptance can both be checked by
  // comparing strings.
  std::string Refusal(const std::string& port) const {
    try {
      PortModeFor(port, roots);
    } catch (const UsageError& error) {
      return error.what();
    }
    return "accepted";
  }

  // The process id keeps test processes running side by side out of each other's trees. The three
  // members are initialized in the order they are declared and each needs the one before it, so
  // they must not be reordered.
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("zelkaro-cli-units-" + std::to_string(::getpid()));
  const SerialPortRoots roots{root / "sys", root / "dev"};
  const std::string dev = roots.Dev.string();
};

TEST_F(FakeAdapters, PortByIdentity) {
  // A serial that matches one port is resolved to its device at once, so the mode text names the
  // device and not the serial.
  EXPECT_EQ(PortModeFor("usb:A1B2C3", roots), dev + "/ttyUSB0:9600,N,8,1");
  // The fixture makes no serial/by-id directory, so the name is expanded to its path without being
  // looked up.
  EXPECT_EQ(PortModeFor("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", roots),
            dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0:9600,N,8,1");
  // Both ports of the adapter report this serial, so it cannot choose between them; the message
  // lists the two devices to pick from.
  EXPECT_EQ(Refusal("usb:FT4ABCDE"),
            "--port usb:FT4ABCDE means 2 ports (" + dev + "/ttyUSB1, " + dev + "/ttyUSB2): give one by its device");
  // Not plugged in (serials are told apart by case): a port that does not open, said before it is tried.
  EXPECT_EQ(Refusal("usb:a1b2c3"), "accepted");
  // An unmatched serial is carried through as written, since the adapter may still be plugged in
  // later. UnpluggedReason then recognizes it in the mode text and gives an empty string for
  // whatever it has no objection to.
  EXPECT_EQ(PortModeFor("usb:a1b2c3", roots), "usb:a1b2c3:9600,N,8,1");
  EXPECT_EQ(UnpluggedReason(PortModeFor("usb:a1b2c3", roots)),
            "no serial port with that USB serial is plugged in (zelkaro-cli ports lists them)");
  EXPECT_EQ(UnpluggedReason(PortModeFor("usb:A1B2C3", roots)), "");
  EXPECT_EQ(UnpluggedReason(PortModeFor("COM2", roots)), "");
  EXPECT_EQ(Refusal("usb:"), "--port: \"usb:\" is not a port; give COM1, COM2, a device path such as /dev/ttyUSB0, a "
                             "name from /dev/serial/by-id or usb:SERIAL");
}

// COM1 named after an adapter's device shows what the adapter is; COM2 on nothing says so.
TEST_F(FakeAdapters, ComRowsShowThePortTheyMapTo) {
  // The fixture does not create ttyUSB9, so COM2 maps to a device that is absent.
  const std::string missing = dev + "/ttyUSB9";
  setenv("ZELKARO_COM1", (dev + "/ttyUSB0").c_str(), 1);
  setenv("ZELKARO_COM2", missing.c_str(), 1);
  const auto rows = ListSerialDevices(roots);
  // The variables belong to the whole process, so they are removed right after the call and before
  // the first assertion, which could leave the test early and let the mapping reach later tests.
  unsetenv("ZELKARO_COM1");
  unsetenv("ZELKARO_COM2");
  // Two COM rows come first, then the three adapters by device. ttyUSB0 is listed twice, once as
  // COM1 and once as itself.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].Port, "COM1");
  EXPECT_EQ(rows[0].MappedBy, "ZELKARO_COM1");
  EXPECT_TRUE(rows[0].Present);
  EXPECT_EQ(rows[0].Info.Device, dev + "/ttyUSB0");
  EXPECT_EQ(rows[0].Info.Serial, "A1B2C3");
  EXPECT_EQ(rows[1].Port, "COM2");
  EXPECT_FALSE(rows[1].Present);
  // The row still names the device it was mapped to although nothing is there; only the details of
  // an adapter are empty.
  EXPECT_EQ(rows[1].Info.Device, missing);
  EXPECT_EQ(rows[1].Info.Serial, "");
  EXPECT_EQ(rows[2].Port, dev + "/ttyUSB0");
  EXPECT_EQ(rows[4].Port, dev + "/ttyUSB2");
  EXPECT_EQ(rows[4].MappedBy, "");
}

// A flash that ran to its end on COM2, with the given addresses not echoed. Outcome stays at its
// default, which counts as completed; the tests change it and other fields to get the remaining
// cases.
CommandResult Flashed(std::vector<std::uint16_t> failed, std::uint32_t total = 40) {
  CommandResult r;
  r.Kind = CommandKind::FlashBin;
  r.Port = "COM2";
  r.PortOpened = true;
  r.FileName = "a.bin";
  // Sent equals the total because a byte that was not echoed has still been sent; failures are
  // told only by the list.
  r.Upload.Sent = r.Upload.Total = total;
  r.Upload.Failed = std::move(failed);
  return r;
}

TEST(CliReport, ExitCodeForEachOutcome) {
  struct Row {
    const char* name;
    CommandResult result;
    int exitCode;
  };
  CommandResult refused = Flashed({});
  refused.Outcome = CommandOutcome::Refused;
  CommandResult notOpened = Flashed({});
  notOpened.Outcome = CommandOutcome::PortNotOpened;
  notOpened.PortOpened = false;
  // Carries a failed address on purpose: the outcome is weighed before the list, so this must give
  // 4 and not 1.
  CommandResult stopped = Flashed({4});
  stopped.Outcome = CommandOutcome::Stopped;
  CommandResult stoppedLoading = Flashed({});
  stoppedLoading.Outcome = CommandOutcome::StoppedLoading;
  // Left at its default kind, with nothing but the port marked open; with no failed address it
  // counts as a success.
  CommandResult erased;
  erased.PortOpened = true;
  // In "one not echoed" the failed address is 0, so the test would catch code that looked at the
  // address value instead of whether the list is empty.
  const Row rows[] = {
      {"all echoed", Flashed({}), 0},          {"one not echoed", Flashed({0}), 1}, {"refused", refused, 2},
      {"port not opened", notOpened, 3},       {"stopped", stopped, 4},           {"stopped loading", stoppedLoading, 4},
      {"erase sent", erased, 0},
  };
  for (const auto& row : rows) EXPECT_EQ(ExitCodeFor(row.result), row.exitCode) << row.name;
}

TEST(CliReport, TheLineListsEveryAddressNotEchoedAsRanges) {
  // Addresses that follow one another are joined: 100 to 104 become one range of five, and with 3
  // and 7 that makes the 7 in the text. Single addresses stay as they are.
  EXPECT_EQ(ResultLine(Flashed({3, 7, 100, 101, 102, 103, 104}, 200)),
            "COM2: Flash bin: 200 bytes sent, 7 not echoed back, the last at address 104; not echoed back: 3, 7, "
            "100-104");
  EXPECT_EQ(ResultLine(Flashed({})), "COM2: Flash bin: 40 bytes sent, all echoed back");
  EXPECT_FALSE(ResultIsTrouble(Flashed({})));
  EXPECT_TRUE(ResultIsTrouble(Flashed({1})));
  // All bytes were echoed here, so only the missing end record makes this trouble.
  CommandResult noEnd = Flashed({});
  noEnd.EndRecordMissing = true;
  EXPECT_TRUE(ResultIsTrouble(noEnd)) << "a warning goes where errors go";
  CommandResult oddPort = Flashed({});
  // A newline in the port name must not split the result, since it is meant to be one line.
  oddPort.Port = "/dev/tty\nUSB0";
  EXPECT_EQ(ResultLine(oddPort).find('\n'), std::string::npos);
}

TEST(CliReport, JsonObjectOfAPort) {
  ::setenv("ZELKARO_COM2", "/dev/ttyUSB3", 1);
  // The object is checked from its start and from its end; what lies between the start time and
  // the outcome is not pinned. The device comes from the variable set above, through COM2.
  const std::string json = ResultJson(Flashed({3, 7}), "images/a.bin", std::string(64, 'a'));
  const std::string head = "{\"schema\":1,\"port\":\"COM2\",\"device\":\"/dev/ttyUSB3\",\"command\":\"flash-bin\","
                           "\"file\":\"images/a.bin\",\"sha256\":\"" + std::string(64, 'a') + "\",\"started\":\"" +
                           CommandStarted() + "\",";
  EXPECT_TRUE(json.starts_with(head)) << json;
  // The field order is part of the expectation. Two failed addresses give exit code 1, and the
  // time is 0.000 because the result was built by hand and no time was set.
  EXPECT_TRUE(json.ends_with(
      "\"outcome\":\"not-echoed\",\"exit_code\":1,\"bytes\":40,\"sent\":40,\"failed\":[3,7],\"seconds\":0.000,"
      "\"port_opened\":true,\"port_failure\":null,\"error\":null,\"end_record_missing\":false,"
      "\"erase_repeated\":false,\"try\":1,\"message\":\"COM2: Flash bin: 40 bytes sent, 2 not echoed back, the last at address "
      "7; not echoed back: 3, 7\"}"))
      << json;
  CommandResult refused = Flashed({});
  refused.Outcome = CommandOutcome::Refused;
  refused.Error = "a.bin, line 2: \"bad\"";
  // Called without a digest, which must appear as null and not as an empty string.
  const std::string refusal = ResultJson(refused, "a.bin");
  EXPECT_NE(refusal.find("\"sha256\":null"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("\"outcome\":\"refused\",\"exit_code\":2"), std::string::npos) << refusal;
  // The quotes in the error text are escaped, so the message cannot end the JSON string early.
  EXPECT_NE(refusal.find("\"error\":\"a.bin, line 2: \\\"bad\\\"\""), std::string::npos) << refusal;
  ::unsetenv("ZELKARO_COM2");
}

TEST(CliReport, StartedIsUtcInIso8601) {
  const std::string& started = CommandStarted();
  // Ten characters of date, the T, twelve of time with milliseconds, and the Z make 24. It is an
  // assertion because the indexing below relies on the length.
  ASSERT_EQ(started.size(), 24u) << started;  // 2026-12-25T04:45:02.120Z
  EXPECT_EQ(started[4], '-');
  EXPECT_EQ(started[10], 'T');
  EXPECT_EQ(started.back(), 'Z');
  EXPECT_GE(SecondsSinceStarted(), 0.0);
  // Compares addresses, not texts: the call must return the same stored string, so that the
  // results of several ports carry one start time.
  EXPECT_EQ(&CommandStarted(), &started) << "one start for the whole command";
}

TEST(CliReport, ErrorsGoOnInLowerCaseWithoutTouchingNames) {
  // Such texts follow a prefix and a colon, so the first letter is lowered; the quoted name and
  // the system's own message after it stay as they are.
  EXPECT_EQ(ErrorText("Cannot open \"a.hex\": No such file or directory"),
            "cannot open \"a.hex\": No such file or directory");
  EXPECT_EQ(ErrorText("Unknown error"), "unknown error");
  // This also starts with a capital, but it is a file name and changing it would name another
  // file.
  EXPECT_EQ(ErrorText("Blink.hex, line 2: checksum mismatch"), "Blink.hex, line 2: checksum mismatch");
  EXPECT_EQ(UsageErrorLine("flash: no FILE given", "flash"),
            "zelkaro-cli: error: flash: no FILE given\nTry 'zelkaro-cli flash --help'.");
  // With no command the hint leads to the general help.
  EXPECT_EQ(UsageErrorLine("no command given", nullptr), "zelkaro-cli: error: no command given\nTry 'zelkaro-cli --help'.");
}

TEST(CliReport, JsonStringsStayValidWhateverANameHolds) {
  EXPECT_EQ(JsonQuoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // A newline has a short JSON escape and the escape character needs the four-digit form; neither
  // may stand raw in a JSON string, and raw control codes could steer a terminal.
  EXPECT_EQ(JsonQuoted("line\nnext\x1b[2J"), "\"line\\nnext\\u001b[2J\"");
  // Well-formed UTF-8 passes through byte for byte.
  EXPECT_EQ(JsonQuoted("geöffnet \xE2\x80\x93 ok"), "\"geöffnet \xE2\x80\x93 ok\"");
  // Bytes that form no valid character are replaced one by one: the lone F6 gives one replacement,
  // the cut sequence E2 80 gives two.
  EXPECT_EQ(JsonQuoted("latin1 \xF6 cut \xE2\x80"), "\"latin1 \\ufffd cut \\ufffd\\ufffd\"");
  // Overlong forms and encoded surrogates have the shape of UTF-8 but are not valid, so their two
  // and three bytes are replaced singly as well.
  EXPECT_EQ(JsonQuoted("overlong \xC0\xAF surrogate \xED\xA0\x80"),
            "\"overlong \\ufffd\\ufffd surrogate \\ufffd\\ufffd\\ufffd\"");
}

TEST(CliProgress, OnePortHasABarSeveralShareTheLine) {
  // 1750 of 5001 is 34.99 percent, shown as 34, and fills 6 of the 20 cells: both are cut down, so
  // a bar is not full before the end. At 14 s for 1750 bytes the other 3251 take about 26.008 s,
  // rounded up to 0:27.
  CommandProgress upload{CommandStage::Uploading, 1750, 5001, 0, 14.0};
  const std::string one = ProgressLine({{"COM2", CommandKind::FlashBin, upload, false}}, 200);
  EXPECT_EQ(one, "COM2 Flash bin: uploading [######--------------] 1750/5001  34%  0:27 left");

  // The time left is the whole command's: a HEX file's upload is not known till it has loaded.
  CommandProgress loadingHex{CommandStage::Loading, 512, 2048, 0, 0.1};
  EXPECT_EQ(ProgressLine({{"COM2", CommandKind::FlashHex, loadingHex, false}}, 200),
            "COM2 Flash hex: loading [#####---------------]  25%");
  // At this pace the remaining loading would take milliseconds, so the 0:41 is almost wholly the
  // upload still to come, whose size a bin file already tells.
  CommandProgress loadingBin{CommandStage::Loading, 1000, 5000, 0, 0.001};
  EXPECT_EQ(ProgressLine({{"COM2", CommandKind::FlashBin, loadingBin, false}}, 200),
            "COM2 Flash bin: loading [####----------------] 1000/5000  20%  0:41 left");

  // Half of 200 bytes took 1.6 s, so another 1.6 s remain, shown as 0:02.
  CommandProgress silent{CommandStage::Uploading, 100, 200, 100, 1.6};
  // With more than one port the bar and the command's name give way to a short part for each. The
  // first flag marks a port that has closed and the second one that was stopped; stopped wins over
  // done, as COM5 shows.
  const std::string several = ProgressLine({{"COM1", CommandKind::FlashBin, silent, false},
                                            {"COM3", CommandKind::FlashBin, {CommandStage::Erasing}, false},
                                            {"COM4", CommandKind::FlashBin, upload, true},
                                            {"COM5", CommandKind::FlashBin, upload, true, true},
                                            {"COM6", CommandKind::FlashBin, upload, false, true}},
                                           200);
  // COM6 told its stopped outcome and has not closed yet.
  EXPECT_EQ(several, "COM1 uploading 50% 0:02 (100 not echoed) | COM3 erasing | COM4 done | COM5 stopped | COM6 stopped");
  // The line is cut to the width given, here ten characters; a longer one would wrap, and a
  // carriage return could then no longer overwrite it.
  EXPECT_EQ(ProgressLine({{"COM2", CommandKind::FlashBin, upload, false}}, 10), "COM2 Flash");
}

// What reached the stream, read back from its start.
std::string Written(std::FILE* stream) {
  std::fflush(stream);
  // Changing from writing to reading on one stream needs a flush or a reposition between the two;
  // this also goes back to the first byte.
  std::rewind(stream);
  std::string text;
  // The character is kept in an int so that EOF stays distinct from a byte of 0xFF.
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(CliProgress, TheDisplayOverwritesInPlaceAndWipesAtTheEnd) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  {
    // An interval of zero lets each changed line through. The inner scope ends the display before
    // the stream is read, because its destructor does the final wipe.
    ProgressDisplay display(stream, true, std::chrono::seconds(0));
    display.Show("COM2 Flash bin: loading");
    display.Show("COM2 Flash bin: loading");  // the same line again draws nothing
    display.Show("COM2 erasing");
  }
  // The first line has 23 characters and the second 12, so 11 spaces cover the leftover. The wipe
  // then needs only 12 spaces, since the padding has already blanked the rest.
  EXPECT_EQ(Written(stream), "\rCOM2 Flash bin: loading\rCOM2 erasing           \r" + std::string(12, ' ') + "\r");
  std::fclose(stream);
}

TEST(CliProgress, TheDisplayDrawsAtMostOncePerInterval) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  // With an hour between drawings only the first of the 50 lines can appear; the others are
  // skipped, not queued.
  ProgressDisplay display(stream, true, std::chrono::hours(1));
  for (int i = 0; i < 50; ++i) display.Show("COM2 uploading " + std::to_string(i));
  EXPECT_EQ(Written(stream), "\rCOM2 uploading 0");
  ProgressDisplay off(stream, false);
  off.Show("never");
  off.Clear();
  EXPECT_EQ(Written(stream), "\rCOM2 uploading 0") << "off a terminal nothing is drawn";
  // The display is destroyed after the fclose below, so its line is wiped while the stream is
  // still open.
  display.Clear();
  std::fclose(stream);
}

// The parent's side as it reads a worker's stdout: bytes cut into lines, each line taken.
struct Parent {
  // False means the worker has broken the protocol, either by a line that was refused or by one
  // that is too long. Bytes without a newline yet are no error.
  bool Feed(const std::string& bytes) {
    return lines.Feed(bytes.data(), bytes.size(), [&](std::string_view line) { return messages.Take(line); });
  }
  // Keeps the start of an unfinished line between calls, so one Parent must serve one worker from
  // its first byte to its last.
  MessageLines lines;
  WorkerMessages messages;
};

TEST(CliWorker, WhatAWorkerSaysReachesTheParentIntact) {
  Parent parent;
  const CommandProgress progress{CommandStage::Uploading, 17, 40, 2, 1.25};
  ASSERT_TRUE(parent.Feed(ProgressMessage(progress)));
  EXPECT_EQ(parent.messages.Progress().Stage, CommandStage::Uploading);
  EXPECT_EQ(parent.messages.Progress().Done, 17u);
  EXPECT_EQ(parent.messages.Progress().Total, 40u);
  EXPECT_EQ(parent.messages.Progress().Mismatches, 2u);
  EXPECT_DOUBLE_EQ(parent.messages.Progress().StageSeconds, 1.25);
  // Progress alone must not look like a result: the outcome stays empty until the worker has told
  // one.
  EXPECT_FALSE(parent.messages.Outcome().has_value());

  // A device path may hold spaces, newlines and control characters; they must arrive as given.
  const std::string port = "/dev/my port\n1\x1b[2J\r";
  // The port is passed raw, while the line and the JSON are already escaped by whoever made them.
  // The message format ends at a newline, so the port has to be encoded on the way and decoded on
  // arrival.
  const PortOutcome sent{port, 1, "escaped line: \\n \\x1B", true, "{\"port\":\"/dev/my port\\n1\"}"};
  const std::string message = OutcomeMessage(sent);
  // Cut anywhere, as a pipe may deliver it.
  ASSERT_TRUE(parent.Feed(message.substr(0, 9)));
  // Nine bytes are only the beginning of the message, so there is nothing to report yet, and the
  // first piece was accepted without complaint.
  EXPECT_FALSE(parent.messages.Outcome().has_value());
  ASSERT_TRUE(parent.Feed(message.substr(9)));
  const auto got = parent.messages.Outcome();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Port, port);
  EXPECT_EQ(got->ExitCode, 1);
  EXPECT_EQ(got->Line, sent.Line);
  EXPECT_TRUE(got->Trouble);
  EXPECT_EQ(got->Json, sent.Json);
}

// Anything a worker sends that is not one of its messages is refused, and no size it names is
// believed.
TEST(CliWorker, TheParentRefusesGarbage) {
  // A valid outcome line, put before the cases that concern what may follow one.
  const std::string outcome = "outcome 1 0 2f6465762f747479 line\n";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not a message", "zelkaro-cli: something else\n"},
      {"no such stage", "progress 9 1 2 3 4\n"},
      {"a negative count", "progress 5 -1 2 3 4\n"},
      {"a count beyond its type", "progress 5 1 2 99999999999 4\n"},
      {"more done than there is", "progress 5 3 2 0 4\n"},
      {"words after the progress", "progress 5 1 2 3 4 5\n"},
      {"a negative exit code", "outcome -1 0 2f line\n"},
      {"an exit code beyond 255", "outcome 256 0 2f line\n"},
      {"a port that is not hex", "outcome 1 0 2g line\n"},
      {"a port cut in half a byte", "outcome 1 0 2f6 line\n"},
      {"a result line that is not escaped", "outcome 1 0 2f line\x1b[2J\n"},
      {"JSON that is not escaped", outcome + "json {\"a\":\"\t\"}\n"},
      {"JSON before its outcome", "json {}\n"},
      {"JSON that is no object", outcome + "json [1]\n"},
      {"a second outcome", outcome + outcome},
      {"a line beyond the bound", "progress " + std::string(MaxMessageSize, '1') + "\n"},
      {"endless bytes without a newline", std::string(MaxMessageSize + 1, 'x')},
  };
  // A fresh Parent for each case, so nothing taken earlier helps or spoils the next. In the cases
  // that begin with a valid outcome, the bad line after it must leave no outcome to read either.
  // The last case never sends a newline, so the size must be checked while bytes are gathered and
  // not only once a line is complete.
  for (const auto& c : cases) {
    Parent parent;
    EXPECT_FALSE(parent.Feed(c.bytes)) << c.name;
    EXPECT_FALSE(parent.messages.Outcome().has_value()) << c.name;
  }
}

TEST(CliWorker, TheImageReachesTheWorkerWithItsDigestChecked) {
  LoadedImage image;
  // 7 and 300 share no factor, so a * 7 % 300 visits the addresses 0 to 299 once each in mixed
  // order. The value keeps only its low eight bits: a = 20 stores 260 - 256 = 4 at address 140.
  for (std::uint32_t a = 0; a < 300; ++a) ASSERT_TRUE(image.Store(a * 7 % 300, static_cast<std::uint8_t>(a * 13)));
  // The summary fields are set by hand to match the 300 bytes stored; the message must carry them
  // along with the bytes.
  image.HighestAddress = 299;
  image.StoredCount = 300;
  image.EndRecordMissing = true;
  const std::string message = ImageMessage(image);
  ASSERT_TRUE(message.ends_with('\n'));
  ASSERT_LE(message.size(), MaxMessageSize);
  // ParseImageMessage takes the line without its newline, as a line splitter would hand it over.
  const std::string line = message.substr(0, message.size() - 1);
  const auto got = ParseImageMessage(line);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Bytes, image.Bytes);
  EXPECT_EQ(got->HighestAddress, 299);
  EXPECT_EQ(got->StoredCount, 300u);
  EXPECT_TRUE(got->EndRecordMissing);

  // The whole image fits one message, and a line read from a stream is the same.
  LoadedImage full;
  full.HighestAddress = ImageSize - 1;
  // Fills the image to its last address, which makes the message about as long as it can get.
  full.Bytes.fill(0xA5);
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  std::fputs(ImageMessage(full).c_str(), stream);
  std::rewind(stream);
  const auto read = ReadImageMessage(stream);
  std::fclose(stream);
  // Checked after the stream is closed, so a failure here does not leave the file open.
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->Bytes, full.Bytes);

  // Changes one hex digit at the end, always to a different one: a 0 becomes 1 and anything else
  // becomes 0.
  std::string flipped = line;
  flipped[flipped.size() - 1] = flipped.back() == '0' ? '1' : '0';
  std::string shorter = line;
  // Takes off two digits, a whole byte in hex, so the length stays even and only the missing byte
  // can give it away.
  shorter.resize(shorter.size() - 2);
  for (const std::string& bad : {flipped, shorter, std::string("image 70000 1 0 00 00"), std::string("image")})
    EXPECT_FALSE(ParseImageMessage(bad).has_value()) << bad.substr(0, 60);
}

// The verbose lines: times from the command's start, each step's length, each pair's answers.
TEST(VerboseLines, StepsAndPairs) {
  // Times are in milliseconds, and the origin is taken off to give the offset in seconds: 1200.4 -
  // 1000 is 200.4 ms, shown as +0.200 s. A step's length is its end minus its start, so 1220.49 -
  // 1200.4 gives 20.09 ms. With an empty note the colon after the length is left out.
  const double origin = 1000;
  EXPECT_EQ(StepLine("COM2", {TraceStep::Erase, 1200.4, 1220.49, ""}, origin),
            "zelkaro-cli: COM2 +0.200 s erase 20.09 ms");
  EXPECT_EQ(StepLine("/dev/ttyUSB0", {TraceStep::EraseCheck, 1220, 1261.1, "no answer"}, origin),
            "zelkaro-cli: /dev/ttyUSB0 +0.220 s erase check 41.10 ms: no answer");
  // Control characters in a port name are shown as an escape, so the trace cannot steer the
  // terminal it is printed on.
  EXPECT_EQ(StepLine("COM\x1b", {TraceStep::Open, 1000, 1000.25, "failed: busy"}, origin),
            "zelkaro-cli: COM\\x1B +0.000 s open 0.25 ms: failed: busy");

  struct Case {
    TracedPair pair;
    const char* line;
  };
  // The fields are the pair's number, the byte sent, the time of sending, the answers with their
  // delays, how many pairs they are for, then echoed, late and cast out. Pairs 9 and 11 both have
  // no answer listed; only the last flag changes the wording.
  const Case cases[] = {
      {{7, 0x3A, 1262, {{0x3A, 0.31}}, 1, true, false, false},
       "zelkaro-cli: COM2 +0.262 s pair 7: sent 0x3A, answer 0x3A after 0.31 ms, echoed"},
      {{8, 0x00, 1267, {{0x00, 20.28}}, 1, true, true, false},
       "zelkaro-cli: COM2 +0.267 s pair 8: sent 0x00, answer 0x00 after 20.28 ms, echoed late"},
      {{9, 0xF7, 1272, {}, 1, false, false, false}, "zelkaro-cli: COM2 +0.272 s pair 9: sent 0xF7, no answer, not echoed"},
      {{10, 0x01, 1280, {{0x01, 1.5}, {0x02, 6.25}}, 2, false, false, false},
       "zelkaro-cli: COM2 +0.280 s pair 10: sent 0x01, answers 0x01 after 1.50 ms, 0x02 after 6.25 ms (for 2 pairs), "
       "not echoed"},
      {{11, 0xB4, 1290, {}, 1, false, false, true},
       "zelkaro-cli: COM2 +0.290 s pair 11: sent 0xB4, cast out: a byte came after its answer, not echoed"},
  };
  for (const Case& c : cases) EXPECT_EQ(PairLine("COM2", c.pair, origin), c.line);
}

// A stderr that takes nothing (a full pipe nobody reads) holds up no Append: once the buffer is
// full the lines are dropped, counted, and the count comes in their place, in order.
TEST(StderrBufferTest, AFullOutputDropsAndCountsInsteadOfWaiting) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  // The flags are kept to be put back later. Non-blocking mode lets the filling end with a failed
  // write instead of hanging once the pipe is full.
  const int flags = ::fcntl(ends[1], F_GETFL);
  ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
  std::size_t filler = 0;
  const std::string block(4096, 'f');
  // Whole blocks fill the pipe quickly; the count is kept so that the filler can be cut off what
  // is read back.
  for (ssize_t wrote; (wrote = ::write(ends[1], block.data(), block.size())) > 0;) filler += static_cast<std::size_t>(wrote);
  while (::write(ends[1], "f", 1) == 1) ++filler;  // to the last byte: the next write waits
  ::fcntl(ends[1], F_SETFL, flags);  // the writer's writes block, as on a stopped terminal

  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) lines.push_back("line " + std::to_string(i) + " of the verbose trace");
  // Held by pointer so that it can be destroyed at a chosen moment, before the pipe it writes to
  // is closed.
  auto buffer = std::make_unique<StderrBuffer>(ends[1], 1000);
  // Runs on another thread so that an Append that waits shows up as a timeout below.
  auto appended = std::async(std::launch::async, [&] {
    for (const auto& line : lines) buffer->Append(line);
  });
  ASSERT_EQ(appended.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "Append waited for the output";
  // Read once all appends are done, so the number is final as long as nothing later is dropped.
  const std::uint64_t dropped = buffer->Dropped();
  // A line with its newline is about 30 bytes, so some 33 of the 200 fit. The limit of 100 leaves
  // room for lines the writer had already taken out of the buffer.
  EXPECT_GT(dropped, 100u) << "1000 bytes hold about 30 lines";

  // Now read it all: the filler, then each line kept in order with, where lines are missing, the
  // count of them; then a line appended after the flush.
  std::string got;
  // Reading in parallel is what lets the blocked writer go on. The text is touched by this thread
  // alone until the join, so it needs no lock.
  std::thread reader([&] {
    char chunk[4096];
    while (!got.ends_with("after\n")) {
      const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
      if (n <= 0) return;
      got.append(chunk, static_cast<std::size_t>(n));
    }
  });
  // Emptying the buffer first makes room for the next line, which ends the reader's loop and so
  // must not be dropped itself.
  buffer->Flush(std::chrono::seconds(30));
  buffer->Append("after");
  reader.join();
  // Ends the buffer while its descriptor is still open; a later write could otherwise hit a closed
  // or reused one.
  buffer.reset();
  ::close(ends[1]);
  ::close(ends[0]);

  // The substr from filler on would throw if less than that had arrived.
  ASSERT_GE(got.size(), filler);
  EXPECT_EQ(got.substr(0, filler), std::string(filler, 'f'));
  std::size_t next = 0, counted = 0;
  std::istringstream told(got.substr(filler));
  std::string line;
  // The optional s lets a single dropped line be told in the singular.
  const std::regex note("zelkaro-cli: ([0-9]+) verbose lines? dropped: stderr was not taking them");
  std::smatch number;
  while (std::getline(told, line) && line != "after") {
    if (std::regex_match(line, number, note)) {
      counted += std::stoul(number[1]);
      next += std::stoul(number[1]);
    } else {
      // Guards the index below against more lines than were appended.
      ASSERT_LT(next, lines.size()) << line;
      EXPECT_EQ(line, lines[next++]);
    }
  }
  // Shows that the loop ended at the closing line and not because the text ran out.
  EXPECT_EQ(line, "after");
  EXPECT_EQ(next, lines.size()) << "every line is there or counted";
  // The notes in the output must add up to what the buffer itself counted.
  EXPECT_EQ(counted, dropped);
}

// Flush returns once the lines are out, not before: a result line printed after it comes after
// them, whatever the writer thread was doing.
TEST(StderrBufferTest, FlushWaitsUntilTheLinesAreWritten) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int flags = ::fcntl(ends[1], F_GETFL);
  ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
  // Filled a byte at a time, so not even a single byte more fits when the mode is changed back.
  std::size_t filler = 0;
  while (::write(ends[1], "f", 1) == 1) ++filler;
  ::fcntl(ends[1], F_SETFL, flags);

  StderrBuffer buffer(ends[1], 1000);
  // Fits well within the 1000 bytes, so it is kept and not dropped, but it cannot get out while
  // the pipe is full.
  buffer.Append("a step");
  std::atomic<bool> flushed{false};
  // The flush needs its own thread: it is expected to wait, and this thread has to empty the pipe
  // to release it.
  std::thread flushing([&] {
    buffer.Flush(std::chrono::seconds(30));
    flushed = true;
  });
  // The pipe is full: a flush that did not wait would have returned long before this.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(flushed.load()) << "returned with the line still buffered";
  std::string got;
  char chunk[4096];
  // Draining the filler makes room for the writer. The loop stops at the complete line, after
  // which the flush has nothing left to wait for.
  while (!got.ends_with("a step\n")) {
    const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    got.append(chunk, static_cast<std::size_t>(n));
  }
  flushing.join();
  EXPECT_TRUE(flushed.load());
  // The 7 is "a step" with its newline, so nothing was lost and no note about dropped lines was
  // added.
  EXPECT_EQ(got.size(), filler + 7);
  ::close(ends[1]);
  ::close(ends[0]);
}

}  // namespace
