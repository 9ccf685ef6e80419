#include "terminal_report.h"

#include "wide_text.h"

namespace {

HANDLE terminal = INVALID_HANDLE_VALUE;

bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

bool ConnectTerminal(DWORD standardHandle) {
  terminal = GetStdHandle(standardHandle);
  if (Usable(terminal)) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  terminal = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  return Usable(terminal);
}

void ReportToTerminal(const std::string& text) { WriteToTerminal("zelkaro: " + text + "\n"); }

void WriteToTerminal(const std::string& line) {
  if (!Usable(terminal)) return;
  DWORD mode = 0;
  if (GetConsoleMode(terminal, &mode)) {
    // A console shows UTF-16 whatever its code page; a pipe or file gets UTF-8, as on Linux.
    const std::wstring wide = Widen(line);
    DWORD written = 0;
    WriteConsoleW(terminal, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written = 0;
  WriteFile(terminal, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}
