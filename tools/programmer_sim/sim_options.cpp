/*
 * Turns the command-line words into a filled ProgramOptions, or throws OptionError at the first
 * word it can't accept. ParseProgramOptions looks each option name up in two tables, one for flags
 * and one for options with a value, and calls the setter stored there. The value setters pass the
 * text through the small parsers at the top, which check the whole of it before a field is
 * written. Option name and full value travel along with each call only so that Bad can quote them.
 */
#include "sim_options.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

namespace {

constexpr std::uint64_t MaxChipSize = 16u << 20;  // far beyond any part, small enough to allocate

// Being noreturn, it lets the parsers call it as a plain statement and carry on as if the check
// had passed. The value quoted is the option's whole value, even when one list item is at fault:
// "--size 0" gives --size: bad value "0": must be from 1 to 16777216.
[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& why) {
  throw OptionError(option + ": bad value \"" + value + "\": " + why);
}

// Decimal or 0x hex, within [low, high]; text is the whole value or one item of a list.
std::uint64_t ParseNumber(const std::string& option, const std::string& value, std::string_view text,
                          std::uint64_t low, std::uint64_t high) {
  int base = 10;
  // A bare "0x" is too short to count as hex, so it is read as decimal, stops at the x and is
  // refused. A leading zero alone doesn't mean octal: "010" is 10.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  // from_chars stops at the first character it can't use, so the end check refuses "12k". A minus
  // sign is refused too, because the target type is unsigned.
  if (text.empty() || error == std::errc::invalid_argument || end != text.data() + text.size())
    Bad(option, value, "expected a number (decimal or 0x hex)");
  // On overflow from_chars leaves number at 0, which could lie within the range, so the error code
  // has to be tested as well.
  if (error == std::errc::result_out_of_range || number < low || number > high)
    Bad(option, value, "must be from " + std::to_string(low) + " to " + std::to_string(high));
  return number;
}

// Takes fractions and exponents such as "2.5" or "1e3", but not hex: "0x10" stops at the x.
// from_chars also accepts "inf" and "nan", hence the isfinite test.
double ParseMillis(const std::string& option, const std::string& value, std::string_view text) {
  double ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(ms) || ms < 0)
    Bad(option, value, "expected milliseconds, a number of 0 or more");
  return ms;
}

// The items are views into value, so value must outlive them. "1,,2", "1," and an empty value all
// throw, because each yields an empty item.
std::vector<std::string_view> SplitList(const std::string& option, const std::string& value) {
  std::vector<std::string_view> items;
  std::string_view rest = value;
  for (;;) {
    const auto comma = rest.find(',');
    // With no comma left, substr(0, npos) takes all the rest as the last item.
    items.push_back(rest.substr(0, comma));
    if (items.back().empty()) Bad(option, value, "empty item in the list");
    if (comma == std::string_view::npos) return items;
    rest.remove_prefix(comma + 1);
  }
}

std::uint32_t ParseAddress(const std::string& option, const std::string& value, std::string_view text) {
  return static_cast<std::uint32_t>(ParseNumber(option, value, text, 0, std::numeric_limits<std::uint32_t>::max()));
}

// Repeating the option adds to the set, and duplicate addresses collapse into one.
void AddAddresses(std::set<std::uint32_t>& to, const std::string& option, const std::string& value) {
  for (const auto item : SplitList(option, value)) to.insert(ParseAddress(option, value, item));
}

void AddLateEchoes(std::map<std::uint32_t, double>& to, const std::string& option, const std::string& value) {
  for (const auto item : SplitList(option, value)) {
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) Bad(option, value, "expected ADDR:MS");
    // "0x10:5" stores 5 ms for address 16. The right side of the assignment runs first, so a bad
    // time throws before an entry is made. If an address comes twice, the later time wins. A
    // second colon ends up in the time text and is refused there.
    to[ParseAddress(option, value, item.substr(0, colon))] = ParseMillis(option, value, item.substr(colon + 1));
  }
}

std::string PathValue(const std::string& option, const std::string& value) {
  if (value.empty()) Bad(option, value, "expected a path");
  return value;
}

using ValueSetter = std::function<void(ProgramOptions&, const std::string& option, const std::string& value)>;
using FlagSetter = std::function<void(ProgramOptions&)>;

// Built on the first call and then shared. Returning a reference matters, as the caller compares a
// find() result with end() from a second call, and both must belong to the same map.
const std::map<std::string, ValueSetter>& ValueOptions() {
  static const std::map<std::string, ValueSetter> options = {
      {"--link", [](ProgramOptions& o, const std::string& n, const std::string& v) { o.LinkPath = PathValue(n, v); }},
      {"--dump",
       [](ProgramOptions& o, const std::string& n, const std::string& v) { o.Sim.DumpPath = PathValue(n, v); }},
      {"--trace",
       [](ProgramOptions& o, const std::string& n, const std::string& v) { o.Sim.TracePath = PathValue(n, v); }},
      {"--size",
       [](ProgramOptions& o, const std::string& n, const std::string& v) {
         // The lower bound of 1 refuses an empty chip.
         o.Sim.Size = static_cast<std::size_t>(ParseNumber(n, v, v, 1, MaxChipSize));
       }},
      {"--baud",
       [](ProgramOptions& o, const std::string& n, const std::string& v) {
         o.Sim.Baud = static_cast<unsigned>(ParseNumber(n, v, v, 0, std::numeric_limits<unsigned>::max()));
       }},
      {"--hangup-after",
       [](ProgramOptions& o, const std::string& n, const std::string& v) {
         o.Sim.HangupAfter = ParseNumber(n, v, v, 0, std::numeric_limits<std::uint64_t>::max());
       }},
      {"--unplug-after",
       [](ProgramOptions& o, const std::string& n, const std::string& v) {
         o.Sim.UnplugAfter = ParseNumber(n, v, v, 0, std::numeric_limits<std::uint64_t>::max());
       }},
      {"--latency",
       [](ProgramOptions& o, const std::string& n, const std::string& v) { o.Sim.LatencyMs = ParseMillis(n, v, v); }},
      {"--stale-pair-echo",
       [](ProgramOptions& o, const std::string& n, const std::string& v) {
         o.Sim.StalePairEchoMs = ParseMillis(n, v, v);
       }},
      {"--stuck-bits",
       [](ProgramOptions& o, const std::string& n, const std::string& v) {
         // The 0xFF limit keeps the narrowing cast from dropping bits: 0x81 marks bits 7 and 0.
         o.Sim.StuckBits = static_cast<std::uint8_t>(ParseNumber(n, v, v, 0, 0xFF));
       }},
      {"--wrong-echo",
       [](ProgramOptions& o, const std::string& n, const std::string& v) { AddAddresses(o.Sim.WrongEcho, n, v); }},
      {"--faulty-runs",
       [](ProgramOptions& o, const std::string& n, const std::string& v) {
         o.Sim.FaultyRuns = ParseNumber(n, v, v, 0, std::numeric_limits<std::uint64_t>::max());
       }},
      {"--no-echo",
       [](ProgramOptions& o, const std::string& n, const std::string& v) { AddAddresses(o.Sim.NoEcho, n, v); }},
      {"--late-echo",
       [](ProgramOptions& o, const std::string& n, const std::string& v) { AddLateEchoes(o.Sim.LateEchoMs, n, v); }},
  };
  return options;
}

// Kept apart from the value options so that the parser knows not to consume the following word.
const std::map<std::string, FlagSetter>& FlagOptions() {
  static const std::map<std::string, FlagSetter> options = {
      {"--silent", [](ProgramOptions& o) { o.Sim.Silent = true; }},
      {"--help", [](ProgramOptions& o) { o.Help = true; }},
      {"--version", [](ProgramOptions& o) { o.Version = true; }},
  };
  return options;
}

}  // namespace

// Words are handled left to right, so a repeated single-value option keeps its last value while
// the address lists accumulate. A help or version flag doesn't end the parsing, and a bad word
// after it still throws.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args) {
  ProgramOptions parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Only the first '=' splits, so "--link=a=b" gives the path "a=b".
    const auto equals = word.find('=');
    const std::string name = word.substr(0, equals);
    std::optional<std::string> inlineValue;
    // The optional tells "--dump=" (a value that is present but empty) from "--dump" (value in the
    // next word).
    if (equals != std::string::npos) inlineValue = word.substr(equals + 1);

    if (const auto flag = FlagOptions().find(name); flag != FlagOptions().end()) {
      if (inlineValue) Bad(name, *inlineValue, "this option takes no value");
      flag->second(parsed);
    } else if (const auto option = ValueOptions().find(name); option != ValueOptions().end()) {
      if (!inlineValue && i + 1 == args.size()) throw OptionError(name + ": needs a value");
      // The check above keeps args[++i] in range, and the increment makes the loop skip the
      // consumed word. That word is taken as it stands, even if it starts with "--".
      const std::string value = inlineValue ? *inlineValue : args[++i];
      option->second(parsed, name, value);
    } else if (word.starts_with("--")) {
      throw OptionError("unknown option \"" + word + "\"");
    } else {
      throw OptionError("unexpected argument \"" + word + "\"");
    }
  }
  return parsed;
}

// The defaults shown here are plain text, not read from SimOptions, so a changed default or a new
// table entry needs an edit here too.
std::string ProgramUsage() {
  return "usage: zelkaro-programmer-sim [options]\n"
         "Serves a simulated programmer on a new pseudo-terminal and prints the port's path.\n"
         "  --link PATH                 also make PATH a symbolic link to the port (removed at exit)\n"
         "  --size N                    chip bytes (default 8192)\n"
         "  --baud B                    wire speed for timing, 0 = instant (default 9600)\n"
         "  --dump FILE                 write the chip's bytes to FILE after each run\n"
         "  --trace FILE                log every received byte: <microseconds> <hex byte>\n"
         "  --silent                    never answer\n"
         "  --wrong-echo ADDR,...       answer these run addresses with a wrong byte\n"
         "  --no-echo ADDR,...          program these run addresses without answering\n"
         "  --faulty-runs N             --wrong-echo and --no-echo in the first N runs only\n"
         "  --late-echo ADDR:MS,...     answer these run addresses MS milliseconds late\n"
         "  --hangup-after N            close the line after N programmed bytes, then exit\n"
         "  --unplug-after N            disappear 2 ms after answering N programmed bytes (0: at the\n"
         "                              first byte), as a pulled cable, then exit\n"
         "  --latency MS                hold answers until the next MS tick, as a USB adapter does\n"
         "  --stale-pair-echo MS        answer a pair left unfinished by an earlier run (100 ms or\n"
         "                              more between its bytes) MS milliseconds late\n"
         "  --stuck-bits MASK           bits that never clear when programmed\n"
         "  --help                      show this text\n"
         "  --version                   show the version\n"
         "Numbers are decimal or 0x hex. Options may also be written --option=value.\n";
}
