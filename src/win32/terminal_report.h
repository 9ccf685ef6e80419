// One line per outcome on stderr, as on Linux, for whoever started the program from a console
// (and for tests of the real program). A program of the window subsystem has no console of its
// own: it writes to the stderr it was given, or else to the console of the program that started it,
// attached to it only for the line.
#pragma once

#include <windows.h>

#include <string>

// Finds where the lines go, stderr or, for --version and --help, stdout; call once at start-up.
// True when there is such a place.
bool ConnectTerminal(DWORD standardHandle = STD_ERROR_HANDLE);
// The text as it stands; nothing when there is no terminal.
void WriteToTerminal(const std::string& text);
// "zelkaro: <text>"; nothing when there is no terminal.
void ReportToTerminal(const std::string& text);
