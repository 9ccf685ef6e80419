// The --help texts. The exit codes are the same in the README and the man page.
#include "cli_options.h"

namespace {

// Windows has no signals to name: there a console's Ctrl-C or Ctrl-Break stops a command.
#ifdef _WIN32
constexpr const char* StoppedBy = "Ctrl-C or Ctrl-Break";
#else
// Completes the line for code 4 in ExitStatus, after "stopped by ", so it carries no full stop or
// newline of its own.
constexpr const char* StoppedBy = "a signal (Ctrl-C, SIGTERM, SIGHUP)";
#endif

// Builds the exit code table that Program and Flash print whole and EraseExitStatus cuts up. It is
// a function and not a constant like the option blocks, because StoppedBy sits in the middle:
// adjacent string literals join at compile time, but a pointer between them has to be added at run
// time.
std::string ExitStatus() {
  // The std::string gives + a class operand, since two const char* values cannot be added. Each
  // code is laid out as two spaces, the digit and two spaces, and EraseExitStatus searches for
  // that layout.
  return std::string(
             "Exit status:\n"
             "  0  every byte echoed back (erase: the erase was sent; check: the file can be flashed)\n"
             "  1  some bytes did not echo back, or the command failed otherwise\n"
             "  2  usage error, or the file was refused (nothing sent)\n") +
         std::string("  3  the port did not open (nothing sent), or went away during the command\n"
             "  4  stopped by ") +
         StoppedBy +
         "\n"
         "  5  a port's worker process ended without a result (killed or crashed)\n"
         "  6  the output could not be written (a full disk, say); said on stderr\n"
         "  With several ports: the highest of theirs.\n";
}

// Erase sends no file: no bytes to echo back, no file to refuse.
std::string EraseExitStatus() {
  // Codes 3 and up mean the same for erase, so their lines are taken from the full table and a
  // change there shows up here as well.
  const std::string all = ExitStatus();
  // The cut is at the first place where a 3 has two spaces on both sides, which is the start of
  // its line. If that line were laid out differently, find would return npos and substr would
  // throw std::out_of_range, so the two must change together.
  const std::string from3 = all.substr(all.find("  3  "));
  // Codes 0 to 2 are worded anew; from3 then brings its own newlines and the closing sentence
  // about several ports.
  return "Exit status:\n"
         "  0  the erase was sent\n"
         "  1  the command failed\n"
         "  2  usage error (nothing sent)\n" +
         from3;
}

// Shown by the overall help and by flash, erase and station. Like the option blocks it ends in a
// single newline, so a caller adds one more "\n" after it to get a blank line before the next
// section.
constexpr const char* Environment =
    "Environment:\n"
    "  ZELKARO_PORT    the ports to use when no --port is given, as a comma-separated list\n"
    "                  (\"COM3\" or \"/dev/ttyUSB0,/dev/ttyUSB1\"); --port wins\n";

// Every option block starts with its option and ends with a newline, so blocks can be joined in
// any order without separators. The explanations start at column 18 in each block, and new text
// has to keep to that for the help to line up.
constexpr const char* WaitOption =
    "  --wait-for-port S  wait up to S seconds for a port that is not there yet (an adapter\n"
    "                  being plugged in), and say so; a busy or locked port is not waited for\n";

#ifdef _WIN32
// Backslashes are doubled for C++: the source's four, a dot and two more print as two, a dot and
// one, the Windows device prefix before COMn.
constexpr const char* PortOption =
    "  -p, --port P    COM1 to COM255 (from COM10 on also \\\\.\\COMn), or usb:SERIAL (the port\n"
    "                  with that USB serial, as 'zelkaro-cli ports' shows it); COM2 when not given.\n"
    "                  Given several times, works on all of them at once (one process each)\n"
    "                  and prints one result line per port, in that order.\n";
#else
// Has the same name as the Windows text, so the functions that add it need no platform test. What
// both say, such as COM2 as the default and one process for each port, has to be kept alike in the
// two.
constexpr const char* PortOption =
    "  -p, --port P    COM1 or COM2 (mapped as in the window: ZELKARO_COM1, ZELKARO_COM2, or else\n"
    "                  /dev/ttyS0, /dev/ttyS1), COM3 to COM255, a device path such as /dev/ttyUSB0, a\n"
    "                  name from /dev/serial/by-id, or usb:SERIAL (the port with that USB serial, as\n"
    "                  'zelkaro-cli ports' shows it); COM2 when not given. Given several times,\n"
    "                  works on all of them at once (one process each) and prints one result line\n"
    "                  per port, in that order.\n";
#endif
// The figures repeat values set in the stderr buffer: 1 MiB is the 1 << 20 bytes
// ProcessStderrBuffer asks for, and 1 s is StderrBuffer::DrainTime, 1000 ms. The quoted "verbose
// lines dropped" is the wording of the line that buffer writes. Changing any of them there means
// changing this text.
constexpr const char* VerboseOption =
    "  -v, --verbose   on stderr, each step with its time (open, settings, erase, erase check,\n"
    "                  first pair, end, close); -vv also each pair with its answers and their\n"
    "                  delays. Never in the JSON, and never holding up the upload: the lines wait\n"
    "                  in a 1 MiB buffer for a stderr that does not take them (a terminal paused\n"
    "                  with Ctrl-S), and when it is full are dropped and counted (\"N verbose lines\n"
    "                  dropped\"); what is still buffered 1 s after the command is lost. No\n"
    "                  progress line while verbose.\n";

// Said once under every PortOption.
constexpr const char* DashedPort =
    "                  A port whose name starts with '-' takes --port=NAME.\n";

// Shared by flash and erase only. Check, ports and station word -j for themselves, because their
// JSON objects differ, and station's -q also silences its live lines, tally and bell. An option
// changed here therefore has to be looked at in those three texts too.
constexpr const char* OutputOptions =
    "  -j, --json      one JSON object per port on stdout (a usage error too): schema, port,\n"
    "                  device, command, file, sha256 (of the image sent), started, outcome,\n"
    "                  exit_code, bytes, sent, failed (every address that did not echo back),\n"
    "                  seconds, message and more; man zelkaro-cli lists them all\n"
    "  -q, --quiet     print only errors and warnings\n";

// The help for no command in particular. It lists the commands and names the global options in
// short form; their full description is left to each command's own text, so a new command needs a
// line here as well as a function of its own.
std::string Program() {
  return std::string(
             "usage: zelkaro-cli [global options] COMMAND [options]\n"
             "Writes a program into a microcontroller's flash through a programmer on a serial port.\n"
             "\n"
             "Commands:\n"
             "  flash FILE      read and check FILE, then erase the chip and program it\n"
             "  erase           erase the chip\n"
             "  check FILE      read and check FILE only; nothing is sent\n"
             "  ports           list the serial ports, who they are and whether you may open them\n"
             "  station FILE    flash board after board, the next one on Enter (or --trigger KEY)\n"
             "\n"
             "  -h, --help      this text; 'zelkaro-cli COMMAND --help' for a command's options\n"
             "  -V, --version   the program's version\n"
             "\n"
             "Global options, before or after the command, for the commands that take them:\n"
             "  -p/--port, -f/--format, -j/--json, -q/--quiet, -v/--verbose, --wait-for-port\n"
             "  (zelkaro-cli -p COM7 flash f.hex is zelkaro-cli flash f.hex -p COM7)\n"
             "\n") +
         Environment + "\n" + ExitStatus();
}

// Joins the usage lines and description with the shared blocks, and puts the options that need
// wording of their own between them. With --retries 2 a board gets at most three tries, the first
// one and two more, and the exit code is that of the last.
std::string Flash() {
  return std::string(
             "usage: zelkaro-cli flash FILE [-p|--port P]... [-f|--format hex|bin] [--wait-for-port S]\n"
             "                         [--retries N] [--log FILE] [-j|--json] [-q|--quiet] [-v|-vv]\n"
             "Reads and checks the whole of FILE first; a file that cannot be used is refused and the\n"
             "chip is left as it was. Then erases the chip and sends the image one byte at a time,\n"
             "comparing every byte the programmer echoes back. On a terminal, a progress line on stderr.\n"
             "\n") +
         PortOption + DashedPort + WaitOption +
         "  --retries N     flash a board whose bytes did not all echo back again (erasing it\n"
         "                  first), up to N more times; each failed try is a warning, the result\n"
         "                  and exit code are the last try's\n"
         "  --log FILE      append one JSON line per port and try to FILE (time, station, port,\n"
         "                  device, usb_id, usb_serial, file, sha256, outcome, failed, seconds,\n"
         "                  try, version), each written whole and flushed to the disk\n"
         "  -f, --format F  hex (Intel HEX) or bin (raw image, first byte at address 0); without it,\n"
         "                  FILE's extension decides: .hex and .ihx are hex, .bin is bin\n" +
         OutputOptions + VerboseOption + "\n" + Environment + "\n" + ExitStatus();
}

// Erase reads no file, so --format, --retries and --log are left out and the exit codes come from
// EraseExitStatus. The other blocks are the ones flash uses, in the same order.
std::string Erase() {
  return std::string(
             "usage: zelkaro-cli erase [-p|--port P]... [--wait-for-port S] [-j|--json] [-q|--quiet]\n"
             "                         [-v|-vv]\n"
             "Sends the erase command to the programmer.\n"
             "\n") +
         PortOption + DashedPort + WaitOption + OutputOptions + VerboseOption + "\n" + Environment + "\n" +
         EraseExitStatus();
}

// Opens no port, so the port, wait and environment blocks are left out. The size counts gaps: a
// file with data bytes only at addresses 0 and 15 has an image size of 16, of which the file holds
// 2.
std::string Check() {
  return std::string(
      "usage: zelkaro-cli check FILE [-f|--format hex|bin] [--dump] [-j|--json] [-q|--quiet]\n"
      "Reads and checks FILE as flash would, and sends nothing. Prints the image size (the bytes\n"
      "flash would send: addresses 0 to the highest, so the highest address + 1), how many of\n"
      "them the file holds (its data bytes) and the SHA-256 of the image.\n"
      "\n"
      "  -f, --format F  hex or bin; without it, FILE's extension decides (.hex, .ihx, .bin)\n"
      "  --dump          print the dump of the file, exactly as the window's log shows it\n"
      "                  (with --json on stderr, so stdout holds the object alone)\n"
      "  -j, --json      the result as one JSON object on stdout\n"
      "  -q, --quiet     print only errors and warnings\n"
      "\n"
      "Exit status: 0 the file can be flashed; 2 usage error or the file was refused.\n");
}

// The preprocessor picks one platform's lines before adjacent literals are joined, so the result
// is a single literal either way and needs no std::string around its start. Each piece next to an
// #ifdef, #else or #endif has to end in its own newline, or two lines of the help would run
// together.
std::string Ports() {
  return "usage: zelkaro-cli ports [--probe] [-j|--json]\n"
#ifdef _WIN32
         "Lists the serial ports in the system's list (COM1 and COM2 even when absent), each with\n"
         "its friendly name, USB vendor:product ID and serial where the system has them.\n"
#else
         "Lists COM1 and COM2 with the devices they map to, then every serial port in /sys/class/tty\n"
         "(/dev/ttyS* only with a UART behind it), each with its USB vendor:product ID,\n"
         "manufacturer, product, serial and driver where there are some, and whether you may open\n"
         "it; when not, why and what to do.\n"
#endif
         "The line '  --port ...' names what finds a USB adapter again wherever it is plugged in:\n"
         "its /dev/serial/by-id name, or usb:SERIAL. No port is opened: opening one raises DTR and\n"
         "RTS for a moment, which resets many boards. \"access ok\" is about permissions: whether\n"
         "another program holds the port shows only with --probe.\n"
         "\n"
         "  --probe         open each port briefly, as the window's port test does, and say whether\n"
         "                  it opens now, and why not\n"
         "  -j, --json      one JSON object per port on stdout: port, device, mapped_by, present, name,\n"
         "                  identity, by_id, friendly_name, driver, vendor_id, product_id,\n"
         "                  manufacturer, product, serial, may_open, access_reason (null where the\n"
         "                  system does not say); with --probe also opens, open_failure\n"
         "\n"
         "Exit status: 0.\n";
}

// Uses the shared port, wait and verbose blocks but its own lines for the rest, since a run covers
// many boards. Its exit status follows another rule than flash's: boards ending with 0, 1 and 3 in
// that order give 1, the first failure, where flash on several ports gives the highest. The
// refusal of q as --trigger KEY matches TriggerKeyFor, which returns nothing for it.
std::string Station() {
  return std::string(
             "usage: zelkaro-cli station FILE [-p|--port P]... [-f|--format hex|bin] [--retries N]\n"
             "                           [--log FILE] [--wait-for-port S] [--trigger KEY] [-j|--json]\n"
             "                           [-q|--quiet] [-v|-vv]\n"
             "       zelkaro-cli station FILE --on-plug [--match PATTERN] [-p|--port P]... [...]\n"
             "Flashes board after board: reads and checks FILE once (its SHA-256 shown), then each time\n"
             "Enter (or the --trigger key) is pressed flashes it on every port at once. Before each\n"
             "board the file is read again; one that changed since the start is refused and ends the\n"
             "station. q, the end of the input or Ctrl-C between boards ends it; Ctrl-C during a board\n"
             "stops that board. On a terminal the keys count as they are pressed (no Enter after q);\n"
             "from a pipe each byte is a key.\n"
             "On a terminal, stderr shows one live line per port (progress, time left, then its result)\n"
             "and a tally (ok, failed, stopped, boards an hour), left standing after each board, with\n"
             "the bell at the results. Piped: one result line per port on stdout and a tally line on\n"
             "stderr per board.\n"
             "With --on-plug, for boards that bring their own USB serial adapter, each adapter plugged\n"
             "in is flashed at once, alongside the others, and again only once it was unplugged and\n"
             "plugged in; ports there at the start are left alone unless --port names them (those are\n"
             "flashed at once). A board unplugged mid-way has left: logged, not retried. q or Ctrl-C\n"
             "ends it (the end of the input does not); a board being flashed is finished first, unless\n"
             "Ctrl-C stops it. Each board has its live line while it lasts, as above. On Windows each\n"
             "plug is a Plug and Play device instance, so a replug is a new board even as the same\n"
             "COMn. Without device notifications (older Windows, wine) a poll every 2 s finds them.\n"
             "\n") +
         PortOption + DashedPort + WaitOption +
         "  --retries N     flash a board whose bytes did not all echo back again, up to N times\n"
         "  --log FILE      append one JSON line per port, board and try to FILE\n"
         "  --trigger KEY   the key that starts the next board instead of Enter: one letter, digit or\n"
         "                  sign (not q), space or enter\n"
         "  --on-plug       a board is an adapter plugged in, not an Enter\n"
         "  --match PATTERN with --on-plug, only adapters PATTERN takes: usb:VID:PID (0403:6001),\n"
         "                  usb:SERIAL, or a glob on the /dev/serial/by-id name ('usb-FTDI_*'; on\n"
         "                  Windows on the friendly name, any case: '*CH340*');\n"
         "                  without it every USB serial port, never a built-in UART\n"
         "  -f, --format F  hex or bin; without it, FILE's extension decides (.hex, .ihx, .bin)\n" +
         "  -j, --json      the log's lines (one JSON object per port, board and try) on stdout\n"
         "  -q, --quiet     print only errors and warnings: no live lines, no tally, no bell\n" +
         VerboseOption + "\n" + Environment +
         "\n"
         "Exit status: 0 every board ended ok (one ok on a retry is ok; q or Ctrl-C between boards\n"
         "is no failure), else the first failure's code as flash gives it (4 for a board stopped\n"
         "mid-way); 2 also for a file that changed.\n";
}

}  // namespace

// The one function here visible outside this file; the texts above are reached through it. No
// command gives the overall help.
std::string UsageText(std::optional<CliCommand> command) {
  if (!command) return Program();
  // Without a default case, a compiler that warns about unhandled enum values can point out a
  // command added without its text.
  switch (*command) {
    case CliCommand::Flash: return Flash();
    case CliCommand::Erase: return Erase();
    case CliCommand::Check: return Check();
    case CliCommand::Ports: return Ports();
    case CliCommand::Station: return Station();
  }
  // Reached only by a value that matches no case; without it the function would run off its end
  // with no result.
  return Program();
}
