#include "terminal_report.h"

#include "serial/wide_text.h"

namespace {

HANDLE terminal = INVALID_HANDLE_VALUE;
// No stderr of its own: each line goes to the console of the program that started this one.
bool parentConsole = false;

bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

void Write(HANDLE handle, const std::string& line) {
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows UTF-16 whatever its code page; a pipe or file gets UTF-8, as on Linux.
    const std::wstring wide = Widen(line);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written = 0;
  WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Attached to the console only while one line is written: a process on a console gets its
// Ctrl-C and its closing, and the window must end only on its own events, not on a key typed
// there for a later command.
void WriteToParentConsole(const std::string& line) {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  SetConsoleCtrlHandler(nullptr, TRUE);  // a Ctrl-C meanwhile is not this program's
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  if (Usable(console)) {
    Write(console, line);
    CloseHandle(console);
  }
  FreeConsole();
}

}  // namespace

bool ConnectTerminal(DWORD standardHandle) {
  terminal = GetStdHandle(standardHandle);
  if (Usable(terminal)) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  FreeConsole();
  parentConsole = true;
  return true;
}

void ReportToTerminal(const std::string& text) { WriteToTerminal("zelkaro: " + text + "\n"); }

void WriteToTerminal(const std::string& line) {
  if (Usable(terminal)) return Write(terminal, line);
  if (parentConsole) WriteToParentConsole(line);
}
