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
// With several ports: a port's worker process ended without telling how its command ended
// (killed, crashed, or it sent what is none of our messages). The chip's state is unknown.
inline constexpr int ExitWorkerLost = 5;
// The results could not be written (a full disk, a closed pipe); said on stderr.
inline constexpr int ExitOutputFailed = 6;

int ExitCodeFor(const CommandResult& result);

// The digest of the bytes a flash sends, addresses 0 to HighestAddress, as sha256sum prints it.
std::string ImageSha256(const LoadedImage& image);

// "COM2: Flash bin: 5001 bytes sent, 3 not echoed back, the last at address 104; not echoed
// back: 3, 100-104". Control characters escaped.
std::string ResultLine(const CommandResult& result);

// A line for stderr rather than stdout: the command failed, or it warns.
bool ResultIsTrouble(const CommandResult& result);

// One line of JSON. filePath is the FILE as given (empty for erase); imageSha256 the digest of
// the image flashed (empty for erase).
std::string ResultJson(const CommandResult& result, const std::string& filePath, const std::string& imageSha256 = "");
