#include "window_arguments.h"

#include <string_view>
#include <system_error>

#include "programming/command_table.h"
#include "programming/command_texts.h"

namespace {

// A name in UTF-8: on Windows a path's narrow form is the ANSI code page, which has no room for
// most names; on Linux the bytes are the name.
std::filesystem::path PathOf(std::string_view argument) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
#else
  return std::filesystem::path(argument);
#endif
}

}  // namespace

WindowArguments ParseWindowArguments(int argc, const char* const argv[]) {
  WindowArguments parsed;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && argument == "--version") {
      return {WindowArguments::Ask::Version, {}, {}};
    } else if (options && argument == "--help") {
      return {WindowArguments::Ask::Help, {}, {}};
    } else if (options && argument.starts_with('-')) {
      // Qt's own options (-style, -display) included: the window takes none, and a file name
      // that starts with '-' goes after "--".
      return {WindowArguments::Ask::UsageError, {},
              "zelkaro: error: unknown option " + EscapeControls(argument) +
                  " (a file whose name starts with '-' goes after --; see " + WindowProgram + " --help)"};
    } else if (std::error_code missing; options && !std::filesystem::exists(PathOf(argument), missing) &&
                                        !FlashCommandForExtension(PathOf(argument).extension().string())) {
      // A typo ("zelkaro flsah") is told on the terminal, not as a refused drop in the window;
      // after "--" every word is taken as a file.
      return {WindowArguments::Ask::UsageError, {},
              "zelkaro: error: \"" + EscapeControls(argument) +
                  "\" is not a file to flash: no such file, nor a name ending in " + FlashExtensionsText() +
                  " (see " + WindowProgram + " --help)"};
    } else {
      // Absolute now: the folder remembered for the next dialog is this file's.
      std::error_code error;
      const std::filesystem::path file = PathOf(argument);
      const std::filesystem::path absolute = std::filesystem::absolute(file, error);
      parsed.Files.push_back(error ? file : absolute);
    }
  }
  return parsed;
}

std::string WindowUsageText() {
#ifdef _WIN32
  return "Usage: zelkaro.exe [--version | --help] [--] [FILE]\n"
         "The window that flashes a chip through the programmer on COM1 or COM2.\n"
         "A FILE (.hex, .ihx or .bin) is flashed once the window is up, as if it had been dropped on\n"
         "it; -- ends the options, for a file whose name starts with '-'.\n"
         "zelkaro-cli.exe flashes from a console; README.txt says more.\n";
#else
  return "Usage: zelkaro [--version | --help] [--] [FILE]\n"
         "The window that flashes a chip through the programmer on COM1 or COM2. COM1 and COM2 are\n"
         "/dev/ttyS0 and /dev/ttyS1 unless ZELKARO_COM1 and ZELKARO_COM2 name other devices.\n"
         "A FILE (.hex, .ihx or .bin) is flashed once the window is up, as if it had been dropped on\n"
         "it; -- ends the options, for a file whose name starts with '-'.\n"
         "zelkaro-cli flashes from a terminal; see zelkaro(1) and zelkaro-cli(1).\n";
#endif
}
