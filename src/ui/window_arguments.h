// What `zelkaro` was asked on its command line: the version, the help, or the window with the
// files to open as if they had been dropped on it. Read before any display is needed, so a bad
// option is answered on a terminal without one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct WindowArguments {
  enum class Ask { Window, Version, Help, UsageError };
  Ask Asked = Ask::Window;
  std::vector<std::filesystem::path> Files;  // for Ask::Window; empty: just the window
  std::string Error;                         // for Ask::UsageError, one line without a newline
};

// argv[1..argc-1]. "--" ends the options: every argument after it is a file, even "-x".
WindowArguments ParseWindowArguments(int argc, const char* const argv[]);

// The text --help prints.
std::string WindowUsageText();
