// What the window program was asked on its command line: the version, the help, or the window
// with the files to open as if they had been dropped on it. Read before any window is made, so a
// bad option is answered on a terminal (and, on Linux, without a display). The same rules on
// Windows, where a file opened with the program or dropped on its icon arrives this way too.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// How the program is called in its messages.
#ifdef _WIN32
inline constexpr const char* WindowProgram = "zelkaro.exe";
#else
inline constexpr const char* WindowProgram = "zelkaro";
#endif

struct WindowArguments {
  enum class Ask { Window, Version, Help, UsageError };
  Ask Asked = Ask::Window;
  std::vector<std::filesystem::path> Files;  // for Ask::Window; empty: just the window
  std::string Error;                         // for Ask::UsageError, one line without a newline
};

// argv[1..argc-1], in UTF-8. "--" ends the options: every argument after it is a file, even "-x".
WindowArguments ParseWindowArguments(int argc, const char* const argv[]);

// The text --help prints.
std::string WindowUsageText();
