// How one port's command ended, as zelkaro-cli tells it: the exit code, the result line and
// the JSON object.
#pragma once

#include <string>

#include "programming/command.h"

inline constexpr int ExitAllEchoed = 0;
inline constexpr int ExitNotEchoed = 1;
inline constexpr int ExitUsageOrRefused = 2;
inline constexpr int ExitPortNotOpened = 3;
inline constexpr int ExitStopped = 4;

int ExitCodeFor(const CommandResult& result);

// "COM2: Flash bin: 5001 bytes sent, 3 not echoed back, the last at address 104; not echoed
// back: 3, 100-104". Control characters escaped.
std::string ResultLine(const CommandResult& result);

// A line for stderr rather than stdout: the command failed, or it warns.
bool ResultIsTrouble(const CommandResult& result);

// One line of JSON. filePath is the FILE as given (empty for erase).
std::string ResultJson(const CommandResult& result, const std::string& filePath);
