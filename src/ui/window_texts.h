// The window's texts in Qt's strings, and the line it prints on the terminal for each outcome.
#pragma once

#include <string>

#include <QString>

inline QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// One line per outcome on stderr, for whoever started the program from a terminal (and for
// tests of the real program, which cannot read the window).
void ReportToTerminal(const std::string& text);
