/*
 * Supplies the command-line arguments and text output, through the wide-character API on Windows
 * and through argv and fputs elsewhere.
 */
#include "windows_console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <memory>

#include "serial/wide_text.h"

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  // CommandLineToArgvW allocates the array, and LocalFree must release it.
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's name; a null array gives an empty list.
  for (int i = 1; wide && i < count; ++i) args.push_back(Narrow(wide.get()[i]));
  return args;
}

bool WriteText(std::FILE* stream, const std::string& text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or a file, which then gets the text through fputs.
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return std::fputs(text.c_str(), stream) >= 0;
  // What the C runtime still holds goes first, so the order on the console stays.
  if (std::fflush(stream) != 0) return false;
  const std::wstring wide = Widen(text);
  DWORD written = 0;
  return wide.empty() || WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

#else

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // Needs argc of at least 1.
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool WriteText(std::FILE* stream, const std::string& text) { return std::fputs(text.c_str(), stream) >= 0; }

#endif
