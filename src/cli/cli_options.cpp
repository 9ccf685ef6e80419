/*
 * Turns the words of a command line into CliOptions, and port names into the mode text a port is
 * opened with. ParseCliOptions first spells short options out as long ones, then checks each word
 * against the command's entry in Commands() and stores it through SetOption. ApplyPortEnvironment
 * has to follow it, as it needs the parsed command and whether ports were given; its names pass
 * through SetOption too. Ports are stored as names, not devices, so PortModeFor looks a USB serial
 * up anew at each call. Bad input ends in a UsageError, which names the command where it is known.
 */
#include "cli_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "programming/command_table.h"
#include "plug_pattern.h"
#include "programming/command_texts.h"
#include "serial/com_port_name.h"
#include "station_keys.h"
#include "utf8_path.h"

namespace {

// Begins with the colon, so that a port name plus this is a whole mode text.
constexpr const char* LineSettings = ":9600,N,8,1";

// What a subcommand accepts: a FILE operand or none, and its options.
struct CommandSyntax {
  CliCommand Command;
  bool TakesFile;
  std::vector<std::string> Options;  // besides --help
};

// The keys must match what CliCommandName returns, since ApplyPortEnvironment looks its entry up
// by that name. A new option needs its name here and a branch in SetOption, and one with a value a
// place in TakesValue as well.
const std::map<std::string, CommandSyntax>& Commands() {
  static const std::map<std::string, CommandSyntax> commands = {
      {"flash", {CliCommand::Flash, true, {"--port", "--format", "--json", "--quiet", "--verbose", "--wait-for-port", "--retries", "--log",
                                        "--worker", "--no-try-warnings"}}},
      {"erase", {CliCommand::Erase, false, {"--port", "--json", "--quiet", "--verbose", "--wait-for-port", "--worker"}}},
      {"check", {CliCommand::Check, true, {"--format", "--dump", "--json", "--quiet"}}},
      {"ports", {CliCommand::Ports, false, {"--json", "--probe"}}},
      {"station",
       {CliCommand::Station, true,
        {"--port", "--format", "--json", "--quiet", "--verbose", "--wait-for-port", "--retries", "--log",
         "--trigger", "--on-plug", "--match"}}},
  };
  return commands;
}

// Takes the bare name: "--port" gives true, "--port=COM1" false. ParseCliOptions relies on this to
// see that a word with its value attached needs no further word.
bool TakesValue(const std::string& option) {
  return option == "--port" || option == "--format" || option == "--wait-for-port" || option == "--retries" ||
         option == "--log" || option == "--trigger" || option == "--match";
}

// The options that may also come before the command, as in "zelkaro-cli -p COM7 flash f.hex";
// the command still has to take them.
constexpr const char* GlobalOptions[] = {"--port", "--format", "--json", "--quiet", "--verbose", "--wait-for-port"};

bool IsGlobal(const std::string& name) {
  return std::find(std::begin(GlobalOptions), std::end(GlobalOptions), name) != std::end(GlobalOptions);
}

// Up to a day; fractions allowed ("0.5").
double ParseSeconds(const std::string& value, CliCommand command) {
  // from_chars leaves this unchanged when it finds no number, and reads neither leading blanks nor
  // a plus sign.
  double seconds = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The end check refuses trailing text such as "5s". Written as !(seconds >= 0), the test also
  // refuses "nan", which from_chars accepts and which would pass a plain seconds < 0.
  if (error != std::errc() || end != value.data() + value.size() || !(seconds >= 0) || seconds > 86400)
    throw UsageError("--wait-for-port: \"" + value + "\" is not a number of seconds from 0 to 86400", command);
  return seconds;
}

// -p COM1, -pCOM1, -qj: the letters and the long options they stand for.
constexpr std::pair<char, const char*> ShortOptions[] = {
    {'p', "--port"}, {'q', "--quiet"}, {'j', "--json"}, {'f', "--format"}, {'v', "--verbose"}, {'h', "--help"},
    {'V', "--version"}};

const char* LongOptionOf(char letter) {
  for (const auto& [shortName, longName] : ShortOptions)
    if (shortName == letter) return longName;
  return nullptr;
}

// A lone "-" is no group, it counts as an operand; a word with two dashes is a long option
// already.
bool IsShortGroup(const std::string& word) { return word.size() > 1 && word[0] == '-' && word[1] != '-'; }

// One word of the command line as long options: "--port=COM1" stays, "-qpCOM1" becomes
// "--quiet", "--port=COM1". A letter no option has is kept as "-x" to be refused by name.
std::vector<std::string> AsLongOptions(const std::string& word) {
  if (!IsShortGroup(word)) return {word};
  std::vector<std::string> options;
  for (std::size_t at = 1; at < word.size(); ++at) {
    const char* name = LongOptionOf(word[at]);
    if (name == nullptr) {
      options.push_back(std::string("-") + word[at]);
      break;
    }
    // A letter with a value takes the rest of the word, so the loop ends: in "-pj" the j is the
    // port's name, not --json. With nothing left, as in "-qp", the bare "--port" stays and takes
    // its value from the next word.
    if (TakesValue(name)) {
      options.push_back(at + 1 < word.size() ? std::string(name) + "=" + word.substr(at + 1) : name);
      break;
    }
    options.push_back(name);
  }
  return options;
}

constexpr int MostRetries = 100;

int ParseRetries(const std::string& value, CliCommand command) {
  int retries = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), retries);
  // "3.5" stops at the point and is refused by the end check; a number too large for int is
  // refused through error.
  if (error != std::errc() || end != value.data() + value.size() || retries < 0 || retries > MostRetries)
    throw UsageError("--retries: \"" + value + "\" is not a whole number from 0 to " + std::to_string(MostRetries),
                     command);
  return retries;
}

FileFormat ParseFormat(const std::string& value, CliCommand command) {
  if (value == "hex") return FileFormat::Hex;
  if (value == "bin") return FileFormat::Bin;
  throw UsageError("--format: \"" + value + "\" is neither hex nor bin", command);
}

// "com3" names the port COM3, as Windows takes port names in any case.
std::string NormalPortName(const std::string& port) {
  const std::string name = ComPortName(port);
  return name.empty() ? port : name;
}

// Stores one option that ParseCliOptions or ApplyPortEnvironment has already matched to the
// command. A name without a branch here is dropped silently. --port may come again with another
// name, a second --format, --log or --match is refused, and of several --retries or
// --wait-for-port the last one counts.
void SetOption(CliOptions& options, const CommandSyntax& syntax, const std::string& name, const std::string& value) {
  if (name == "--port") {
    if (value.empty()) throw UsageError("--port: needs a port name", syntax.Command);
    try {
      PortModeFor(value);  // refuses what names no port
    } catch (const UsageError& error) {
      // PortModeFor does not know the command; thrown again with it, the error can point at that
      // command's --help.
      throw UsageError(error.what(), syntax.Command);
    }
    const std::string port = NormalPortName(value);
    // Compared after normalizing, so "com3" following "COM3" counts as the same port given twice.
    if (std::find(options.Ports.begin(), options.Ports.end(), port) != options.Ports.end())
      throw UsageError("--port " + port + " is given twice", syntax.Command);
    options.Ports.push_back(port);
  } else if (name == "--format") {
    if (options.Format) throw UsageError("--format is given twice; give it once", syntax.Command);
    options.Format = ParseFormat(value, syntax.Command);
  } else if (name == "--log") {
    // A non-empty path is the sign that --log was given before; this works because an empty one is
    // refused just below.
    if (!options.Log.empty()) throw UsageError("--log is given twice; give it once", syntax.Command);
    options.Log = PathFromUtf8(value);
    if (options.Log.empty()) throw UsageError("--log: needs a file name", syntax.Command);
  } else if (name == "--trigger") {
    const auto key = TriggerKeyFor(value);
    if (!key)
      throw UsageError("--trigger: \"" + value + "\" is not a key; give one letter, digit or sign (not q, which " +
                           "ends), space or enter",
                       syntax.Command);
    options.Trigger = *key;
  } else if (name == "--retries") {
    options.Retries = ParseRetries(value, syntax.Command);
  } else if (name == "--wait-for-port") {
    options.WaitForPort = ParseSeconds(value, syntax.Command);
  } else if (name == "--on-plug") {
    options.OnPlug = true;
  } else if (name == "--match") {
    if (!options.Match.empty()) throw UsageError("--match is given twice; give it once", syntax.Command);
    if (const std::string why = PlugPatternProblem(value); !why.empty()) throw UsageError(why, syntax.Command);
    options.Match = value;
  } else if (name == "--json") {
    options.Json = true;
  } else if (name == "--quiet") {
    options.Quiet = true;
  } else if (name == "--verbose") {
    // Counts up to 2: -vvv means the same as -vv.
    options.Verbose = std::min(options.Verbose + 1, 2);
  } else if (name == "--probe") {
    options.Probe = true;
  } else if (name == "--dump") {
    options.Dump = true;
  } else if (name == "--worker") {
    options.Worker = true;
  } else if (name == "--no-try-warnings") {
    options.TryWarnings = false;
  }
}

// Four characters long; PortModeFor's size() > 4 relies on that to demand a serial after the
// prefix.
constexpr const char* UsbPrefix = "usb:";

// The device of the one plugged-in port with this USB serial ("usb:A1B2C3"); nullopt when none
// is plugged in.
std::optional<std::string> ListedDevice(const std::string& identity, const SerialPortRoots& roots) {
  // Looks at the ports plugged in at this moment, so the same identity can give another answer at
  // the next call.
  const auto found = FindListedPorts(ListSerialPorts(roots), identity);
  if (found.empty()) return std::nullopt;
  // Two adapters may carry the same serial. Taking either could send to the wrong board, so the
  // message lists their devices for the user to choose from.
  if (found.size() > 1) {
    std::string devices;
    for (const auto& port : found) devices += (devices.empty() ? "" : ", ") + port.Device;
    throw UsageError("--port " + identity + " means " + std::to_string(found.size()) + " ports (" + devices +
                         "): give one by its device" + (found[0].ById.empty() ? "" : " or by-id name"),
                     std::nullopt);
  }
  return PortOpenName(found[0]);
}

}  // namespace

// These names are also the keys of Commands(). One that differed would make the lookup in
// ApplyPortEnvironment throw std::out_of_range, not a UsageError.
const char* CliCommandName(CliCommand command) {
  switch (command) {
    case CliCommand::Flash: return "flash";
    case CliCommand::Erase: return "erase";
    case CliCommand::Check: return "check";
    case CliCommand::Ports: return "ports";
    case CliCommand::Station: return "station";
  }
  return "?";
}

CliOptions ParseCliOptions(const std::vector<std::string>& args) {
  CliOptions options;
  // Global options before the command, spelled out; a value that is a word of its own stays
  // as it is, to be refused below if it looks like an option.
  std::vector<std::string> words;
  std::size_t at = 0;
  // Stops at the first word that is no option, which should be the command. A "--" stops it too
  // and is then refused as an unknown command.
  for (; at < args.size() && args[at].size() > 1 && args[at].starts_with("-") && args[at] != "--"; ++at) {
    for (auto& word : AsLongOptions(args[at])) {
      const std::string name = word.substr(0, word.find('='));
      if (name == "--help" || name == "-h") {
        options.Help = true;
        return options;
      }
      if (name == "--version" || name == "-V") {
        options.Version = true;
        return options;
      }
      if (!IsGlobal(name))
        throw UsageError("unknown option \"" + name + "\" (the options before a command are " +
                             "--port, --format, --json, --quiet, --verbose and --wait-for-port)",
                         std::nullopt);
      // Kept for the main loop below, which checks them against the command found later: in
      // "--port COM7 check f.hex" the option passes here and is refused there, as check takes no
      // --port.
      words.push_back(std::move(word));
    }
    const std::string& last = words.back();
    // Only the last word of a group can lack its value. For "-qp COM7 flash" the words are
    // "--quiet" and "--port", and COM7 is fetched here so that it is not mistaken for the command.
    // "--port=COM7" fails TakesValue, so flash is left alone.
    if (TakesValue(last) && at + 1 < args.size()) words.push_back(args[++at]);
  }
  if (at == args.size()) throw UsageError("no command given", std::nullopt);
  const std::string& first = args[at];
  // "help flash" sets the command whose help is shown, a bare "help" sets none. Options before it
  // are dropped, and words after the command's name are not looked at.
  if (first == "help") {
    options.Help = true;
    if (at + 1 < args.size()) {
      const auto named = Commands().find(args[at + 1]);
      if (named == Commands().end()) throw UsageError("unknown command \"" + args[at + 1] + "\"", std::nullopt);
      options.Command = named->second.Command;
    }
    return options;
  }
  const auto found = Commands().find(first);
  if (found == Commands().end()) throw UsageError("unknown command \"" + first + "\"", std::nullopt);
  const CommandSyntax& syntax = found->second;
  options.Command = syntax.Command;

  // The words after the command with short options spelled out, up to "--".
  std::size_t ended = std::string::npos;  // where the "--" is among the words, if anywhere
  for (std::size_t i = at + 1; i < args.size(); ++i) {
    if (args[i] == "--") {
      // Noted before the insert, so it is the index of the "--" itself. The words from there on go
      // in unexpanded: after it, "-q" is a file name.
      ended = words.size();
      words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    for (auto& word : AsLongOptions(args[i])) words.push_back(std::move(word));
  }

  std::vector<std::string> operands;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Without a "--", ended is npos, the largest index there is, so neither this test nor the next
    // one is ever true.
    if (i > ended) {
      operands.push_back(word);
      continue;
    }
    if (i == ended) continue;  // the "--" itself
    // A lone "-" counts as an operand, not as an option without a letter.
    if (word == "-" || !word.starts_with("-")) {
      operands.push_back(word);
      continue;
    }
    // Help wins over whatever is wrong further on and over a missing FILE, but not over an error
    // in an earlier word, which has thrown by now.
    if (word == "--help" || word == "-h") {
      options.Help = true;
      return options;
    }
    const auto equals = word.find('=');
    // Without a "=", equals is npos and substr returns the whole word.
    const std::string name = word.substr(0, equals);
    if (std::find(syntax.Options.begin(), syntax.Options.end(), name) == syntax.Options.end())
      throw UsageError(std::string(CliCommandName(syntax.Command)) + ": unknown option \"" + name + "\"", syntax.Command);
    std::string value;
    // The value is what follows the first "=", or else the next word, which ++i then skips. The
    // "--" is never taken as a value: in "flash --port -- f.hex" the port is reported missing.
    if (TakesValue(name)) {
      if (equals != std::string::npos)
        value = word.substr(equals + 1);
      else if (i + 1 < words.size() && i + 1 != ended && words[i + 1].size() > 1 && words[i + 1].starts_with("-"))
        // "-p -q": a forgotten value, not a port named "--quiet".
        throw UsageError(name + ": needs a value, got the option \"" + words[i + 1] + "\"" +
                             (name == "--port" ? "; a port whose name starts with '-' takes --port=NAME" : ""),
                         syntax.Command);
      else if (i + 1 < words.size() && i + 1 != ended)
        value = words[++i];
      else
        throw UsageError(name + ": needs a value", syntax.Command);
    } else if (equals != std::string::npos) {
      // "--json=1" ends here rather than having its value ignored.
      throw UsageError(name + ": takes no value", syntax.Command);
    }
    SetOption(options, syntax, name, value);
  }

  const std::string command = CliCommandName(syntax.Command);
  if (syntax.TakesFile) {
    if (operands.empty()) throw UsageError(command + ": no FILE given", syntax.Command);
    if (operands.size() > 1) throw UsageError(command + ": one FILE only, got \"" + operands[1] + "\" too", syntax.Command);
    options.File = PathFromUtf8(operands[0]);
    if (options.File.empty()) throw UsageError(command + ": FILE is empty", syntax.Command);
  } else if (!operands.empty()) {
    throw UsageError(command + ": unexpected argument \"" + operands[0] + "\"", syntax.Command);
  }
  if (!options.Match.empty() && !options.OnPlug)
    throw UsageError(command + ": --match chooses among the ports --on-plug sees; give --on-plug too", syntax.Command);
  // Compares with the default, as nothing records whether --trigger was given; a --trigger that
  // yields the newline passes.
  if (options.OnPlug && options.Trigger != '\n')
    throw UsageError(command + ": under --on-plug a board starts when it is plugged in; drop --trigger", syntax.Command);
  if (options.OnPlug && options.WaitForPort)
    throw UsageError(command + ": --on-plug waits for every port itself; drop --wait-for-port", syntax.Command);
  // Counts the ports on the command line only; those from ZELKARO_PORT are added by
  // ApplyPortEnvironment, not here.
  if (options.Worker && options.Ports.size() != 1)
    throw UsageError(command + ": --worker serves exactly one --port", syntax.Command);
  return options;
}

void ApplyPortEnvironment(CliOptions& options, const char* value) {
  // Under --on-plug the ports are those plugged in; a --port there is flashed at once.
  if (value == nullptr || *value == '\0' || !options.Ports.empty() || options.OnPlug) return;
  // An empty Command differs from all three and returns here too, so the dereference below has a
  // value.
  if (options.Command != CliCommand::Flash && options.Command != CliCommand::Erase &&
      options.Command != CliCommand::Station)
    return;
  const CommandSyntax& syntax = Commands().at(CliCommandName(*options.Command));
  const std::string list = value;
  // For "COM1,,COM3" from runs 0, 5, 6 and then 11, past the size of 10. The <= lets a trailing
  // comma yield one last empty name, which is skipped.
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    std::string port = list.substr(from, comma - from);
    from = comma + 1;
    if (port.empty()) continue;  // "COM1,,COM3" or a trailing comma
    try {
      // The ports were tested for being empty only once, on entry, so each name of the list is
      // added. One named twice is refused as a repeated --port would be.
      SetOption(options, syntax, "--port", port);
    } catch (const UsageError& error) {
      throw UsageError(std::string("ZELKARO_PORT: ") + error.what(), syntax.Command);
    }
  }
}

// Uses the same expansion as the parser, so "-qj" counts, while "-pj" does not, being a port named
// j. Words after "--" are operands and end the search.
bool JsonAsked(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--") return false;
    const auto words = AsLongOptions(arg);
    if (std::find(words.begin(), words.end(), "--json") != words.end()) return true;
  }
  return false;
}

// --format wins over the extension, so a file with any name can be read once the option is given.
FileFormat FormatOf(const CliOptions& options) {
  if (options.Format) return *options.Format;
  if (const auto kind = FlashCommandForExtension(Utf8Of(options.File.extension())))
    return *kind == CommandKind::FlashHex ? FileFormat::Hex : FileFormat::Bin;
  throw UsageError(Utf8Of(options.File.filename()) + ": cannot tell the format from the name; name it " +
                       FlashExtensionsText() + ", or give --format hex or --format bin",
                   options.Command);
}

CommandKind FlashKindOf(FileFormat format) {
  return format == FileFormat::Hex ? CommandKind::FlashHex : CommandKind::FlashBin;
}

const char* FormatName(FileFormat format) { return format == FileFormat::Hex ? "hex" : "bin"; }

std::string PortModeFor(const std::string& port, const SerialPortRoots& roots) {
  const std::string name = NormalPortName(port);
  // Tried in order: a COM name, a USB serial, then the forms of the platform. The USB test has to
  // precede the by-id test, or "usb:A-1" would be taken for a by-id name because of its '-'.
  if (ComPortNumber(name)) return name + LineSettings;
  // Not plugged in, the name stands for itself: that port does not open, the others go on.
  if (name.starts_with(UsbPrefix) && name.size() > 4) return ListedDevice(name, roots).value_or(name) + LineSettings;
#ifdef _WIN32
  // \\.\COM10 and the like: the device namespace, needed from COM10 on.
  if (ComDevicePathNumber(name)) return ComDevicePath(name.substr(4)) + LineSettings;
  throw UsageError("--port: \"" + port + "\" is not a port; give COM1 to COM255, \\\\.\\COMn or usb:SERIAL",
                   std::nullopt);
#else
  // A lone "/" falls through and is refused. A path is not checked for existence here.
  if (name.starts_with("/") && name.size() > 1) return name + LineSettings;
  // A name from /dev/serial/by-id ("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"); udev joins
  // its parts with '-', which no tty name has.
  if (name.find('-') != std::string::npos && name.find('/') == std::string::npos)
    return (roots.Dev / "serial" / "by-id" / name).string() + LineSettings;
  throw UsageError("--port: \"" + port +
                       "\" is not a port; give COM1, COM2, a device path such as /dev/ttyUSB0, a name from "
                       "/dev/serial/by-id or usb:SERIAL",
                   std::nullopt);
#endif
}

std::string UnpluggedReason(const std::string& portMode) {
  // PortModeFor puts the device in place of a serial it finds, so a prefix still present means
  // that none was found.
  if (!PortNameOf(portMode).starts_with(UsbPrefix)) return {};
  return "no serial port with that USB serial is plugged in (zelkaro-cli ports lists them)";
}
