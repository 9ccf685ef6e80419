// The words every front end uses for a command: the terminal line, the window's title and
// label, the questions and boxes. One place, so the window, the command line and the Windows
// window say the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"

// The device part of a port mode text: "COM2" of "COM2:9600,N,8,1".
std::string PortNameOf(std::string_view portMode);

// Control characters (a newline in a file name, a terminal escape) written as \n, \x1B, …, so
// that one line stays one line and a name cannot repaint a terminal.
std::string EscapeControls(std::string_view text);

// "3, 7, 100-104".
std::string AddressRanges(const std::vector<std::uint16_t>& addresses);

// "10 bytes sent, 2 not echoed back, the last at address 7", or "…, all echoed back".
std::string UploadSummary(const UploadReport& upload);

// The one line a command leaves on the terminal, without the program's name; escaped.
std::string ReportLine(const CommandResult& result);

// What Label1 shows after a command, or nothing when the command leaves it as it is.
std::optional<std::string> LabelCaption(const CommandResult& result);

// Shown in a box when a command ended early, by the user's choice or because the port went
// away; empty otherwise.
std::string StoppedMessage(const CommandResult& result);

// "blink.hex has no end record and may be incomplete": the window's question, the terminal
// line's and zelkaro-cli's warnings. The name as it is to be shown.
std::string NoEndRecordText(const std::string& shownName);
std::string IncompleteFileQuestion(const std::string& fileName);

inline constexpr const char* CloseWhileRunningQuestion = "A command is running. Stop it and close?";

// Seconds until the current stage ends at the pace so far; nothing before there is a pace.
std::optional<double> SecondsLeft(const CommandProgress& progress);
// "0:24", "12:05".
std::string MinutesSeconds(double seconds);

// "Flash bin: uploading 2048/5001, 0:24 left", "Flash hex: loading 40%", "Erase: erasing".
std::string StatusText(CommandKind kind, const CommandProgress& progress);
// "Zelkaro" when idle, "Zelkaro – <status>" while a command runs.
std::string WindowTitle(std::optional<CommandKind> running, const CommandProgress& progress);

// What a window's progress bar shows: a count while loading or uploading (clamped for the
// toolkits' int ranges); busy, without a count, while opening, choosing or erasing; Keep while a
// counted stage does not know its total yet.
struct ProgressBarView {
  enum class Mode { Busy, Count, Keep } Show = Mode::Keep;
  int Done = 0;
  int Total = 0;
};
ProgressBarView ProgressBarOf(const CommandProgress& progress);
