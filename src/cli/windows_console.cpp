/*
 * Converts text where it enters and leaves the program. The Windows half reads the command line as
 * UTF-16 and picks the form of output by asking whether the stream's handle is a console. The
 * other half passes bytes through unchanged.
 */
#include "windows_console.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <memory>

std::string Utf8FromWide(const wchar_t* text) {
  // A length of -1 makes the count include the terminating null: "ab" gives 3. A size of 1 is
  // therefore an empty text, and 0 a failure.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(size - 1));  // without the terminating null
  return utf8;
}

std::wstring WideFromUtf8(const std::string& text) {
  // The API treats a length of 0 as an error, so empty text never reaches it.
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  // The whole argument array is one block, which LocalFree releases; a null result skips the loop.
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  std::vector<std::string> args;
  for (int i = 1; wide && i < count; ++i) args.push_back(Utf8FromWide(wide.get()[i]));
  return args;
}

bool WriteText(std::FILE* stream, const std::string& text) {
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode fails for a pipe or a file, which then gets the UTF-8 bytes through the C
  // runtime.
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return std::fputs(text.c_str(), stream) >= 0;
  // What the C runtime still holds goes first, so the order on the console stays.
  if (std::fflush(stream) != 0) return false;
  const std::wstring wide = WideFromUtf8(text);
  DWORD written = 0;
  return wide.empty() || WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
}

#else

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

bool WriteText(std::FILE* stream, const std::string& text) { return std::fputs(text.c_str(), stream) >= 0; }

#endif
