// How one port's command ended, as zelkaro-cli tells it: the exit code, the result line and
// the JSON object.
#pragma once

#include <cstdint>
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

// The version of the JSON objects' fields, the "schema" field of each. Raised whenever a field
// changes its name, type or meaning; new fields alone keep it.
inline constexpr std::int64_t JsonSchema = 1;

int ExitCodeFor(const CommandResult& result);
// The JSON's outcome ("ok", "not-echoed", …) and command ("flash-bin", …) words.
const char* ResultOutcomeName(const CommandResult& result);
const char* ResultCommandWord(CommandKind kind);
// Now, as "2026-12-25T14:03:07.123Z".
std::string IsoUtcNow();

// When this process's command began, ISO 8601 in UTC ("2026-12-25T04:45:02.120Z"): fixed at
// the first call, which main makes first of all.
const std::string& CommandStarted();
// Seconds since then.
double SecondsSinceStarted();

// A core message as the rest of an error line: "Cannot open …" → "cannot open …".
std::string ErrorText(const std::string& message);

// "zelkaro-cli: error: …" for a usage error: the line for stderr and, with --json, its object.
std::string UsageErrorLine(const std::string& message, const char* command);
std::string UsageErrorJson(const std::string& message, const char* command);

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
