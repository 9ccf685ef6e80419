// The command line of zelkaro-cli: subcommands, their options and the usage texts.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "programming/command.h"
#include "programming/serial_ports.h"

enum class CliCommand { Flash, Erase, Check, Ports, Station };

enum class FileFormat { Hex, Bin };

struct CliOptions {
  std::optional<CliCommand> Command;  // none for a bare --help or --version
  bool Help = false;
  bool Version = false;
  std::filesystem::path File;          // flash, check
  std::optional<FileFormat> Format;    // --format; otherwise the file's extension decides
  std::vector<std::string> Ports;      // --port as given, in order; COM2 when none
  bool Dump = false;                   // check --dump
  bool Probe = false;                  // ports --probe: open each port to see whether it opens now
  bool Json = false;
  bool Quiet = false;
  std::filesystem::path Log;           // flash --log FILE: the production log
  int Retries = 0;                     // flash --retries N: a board whose bytes failed, flashed again
  std::optional<double> WaitForPort;   // --wait-for-port SECONDS: for a port not there yet
  int Verbose = 0;                     // -v: each step timed; -vv: each pair too
  char Trigger = '\n';                 // station --trigger KEY: the key that starts the next board
  bool OnPlug = false;                 // station --on-plug: each adapter plugged in is a board
  std::string Match;                   // station --match PATTERN: which of them; empty: every USB one
  bool Worker = false;  // internal: one port of several, reporting to the parent process
  // Internal: the "try 1 of 3 failed" warnings are not said (the station's live lines own the
  // terminal; the log and the result's "on try 2" still tell it).
  bool TryWarnings = true;
};

// Bad command-line input; the message says which word and why.
class UsageError : public std::runtime_error {
 public:
  UsageError(const std::string& message, std::optional<CliCommand> command)
      : std::runtime_error(message), Command(command) {}
  std::optional<CliCommand> Command;  // whose --help to point at
};

// args are the words after the program name. Throws UsageError.
CliOptions ParseCliOptions(const std::vector<std::string>& args);

// ZELKARO_PORT's value (a comma-separated list) as the --port options of a flash or erase that
// gave none; --port wins. Throws UsageError naming ZELKARO_PORT for a name that is no port.
void ApplyPortEnvironment(CliOptions& options, const char* value);

// Whether args ask for --json (or -j), even where they are wrong otherwise: a usage error is
// then told in JSON too.
bool JsonAsked(const std::vector<std::string>& args);

const char* CliCommandName(CliCommand command);

// The file's format: --format, or .hex/.ihx and .bin (any case). Throws UsageError otherwise.
FileFormat FormatOf(const CliOptions& options);
CommandKind FlashKindOf(FileFormat format);
const char* FormatName(FileFormat format);

// The port mode text for a --port value: "COM2" → "COM2:9600,N,8,1", "/dev/ttyUSB0" →
// "/dev/ttyUSB0:9600,N,8,1"; a name from /dev/serial/by-id and "usb:SERIAL" (the one listed
// port with that USB serial) name their device; a USB serial no plugged-in port has stays as it
// is ("usb:A1B2C3:9600,N,8,1"), a port that does not open. Throws UsageError for anything that
// names no port, and for a USB serial that more than one plugged-in port has.
std::string PortModeFor(const std::string& port, const SerialPortRoots& roots = {});
// Why the port of a mode text from PortModeFor cannot open before it is tried: a USB serial
// that no plugged-in port has. Empty for every other port.
std::string UnpluggedReason(const std::string& portMode);

// --help: the program's, or one command's.
std::string UsageText(std::optional<CliCommand> command);
