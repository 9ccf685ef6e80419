// What the windows say about their controls beyond the captions: tooltips, and the descriptions
// a screen reader reads. One place, so both windows explain the same.
#pragma once

#include <optional>
#include <string>

#include "command.h"

// "Erase the chip", "Load an Intel HEX file and flash it (or drop a .hex or .ihx file on the window)", …
const char* CommandHint(CommandKind kind);
// "Stop Flash bin (Esc)": the running command's button.
std::string StopHint(CommandKind kind);

inline constexpr const char* FailedAddressHint = "Address of the last byte the programmer did not echo back";

// What a screen reader names Label1 by: its caption ("4711", "Stopped at 613"), or while it
// shows no address, what it is for.
std::string FailedAddressName(const std::string& caption);

// What the windows' About entry says: the program, its version, what it is for.
std::string AboutText();

// The label's hint after a command that uploaded, with how many bytes did not echo back and
// where; nothing for a command that uploaded nothing.
std::optional<std::string> LastRunHint(const CommandResult& result);
