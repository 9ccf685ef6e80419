/*
 * Answers questions about an output stream with one set of functions for Windows and one for
 * POSIX. Each call asks the system afresh and no result is kept. Where the width cannot be told,
 * both sides fall back to DefaultColumns.
 */
#include "terminal.h"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {
constexpr std::size_t DefaultColumns = 80;
}

#ifdef _WIN32

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

bool TakesCursorMoves(std::FILE* stream) {
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
  constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif
  const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  // Asking can change the console: when the mode bit is off it is switched on here, and it stays
  // on.
  return IsTerminal(stream) && GetConsoleMode(console, &mode) &&
         ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
          SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING));
}

std::size_t TerminalColumns(std::FILE* stream) {
  const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return DefaultColumns;
  // Both edges are inclusive: a window from 0 to 119 has 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : DefaultColumns;
}

#else

bool IsTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

bool TakesCursorMoves(std::FILE* stream) {
  const char* term = std::getenv("TERM");
  return IsTerminal(stream) && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

std::size_t TerminalColumns(std::FILE* stream) {
  winsize size{};
  // A call that succeeds but reports zero columns counts as unknown too.
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return DefaultColumns;
  return size.ws_col;
}

#endif
