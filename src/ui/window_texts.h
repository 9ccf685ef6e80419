// What the window says besides the core's texts: its tooltips, and the line it prints on the
// terminal for each outcome.
#pragma once

#include <string>

#include <QString>

#include "programming/command.h"

inline QString Utf8(const std::string& text) { return QString::fromStdString(text); }

const char* CommandToolTip(CommandKind kind);

inline constexpr const char* LabelToolTip = "Address of the last byte the programmer did not echo back";

// One line per outcome on stderr, for whoever started the program from a terminal (and for
// tests of the real program, which cannot read the window).
void ReportToTerminal(const std::string& text);
