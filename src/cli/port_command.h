// One command on one port, run in this process on the command runner's worker thread, while
// the calling thread follows its progress.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "programming/command.h"

struct PortJob {
  CommandKind Kind = CommandKind::Erase;
  std::string Port;  // as --port gives it: COM2, /dev/ttyUSB0, …
  std::filesystem::path File;  // the flash commands' file
  std::optional<LoadedImage> Image;  // the flash commands' image, read from File beforehand
  int Verbose = 0;  // -v, -vv: the steps (and pairs) on stderr
};

// Runs the job to its end and returns how it ended. tick hears the progress about ten times a
// second. SIGINT, SIGTERM and SIGHUP stop the command as the runner's Stop does: after the
// current byte, with the end byte sent, or before anything is sent; so does stopWhen once it
// holds.
CommandResult RunPortJob(const PortJob& job, const std::function<void(const CommandProgress&)>& tick,
                         const std::atomic<bool>* stopWhen = nullptr);

// A flash run up to 1 + retries times: a try whose bytes did not all echo back is flashed again
// (a flash erases first), unless a stop was asked. failedTry hears each try that is followed by
// another, with its number; the last try's result is returned with its number.
struct TriedResult {
  CommandResult Result;
  int Try = 1;
};
TriedResult RunPortJobWithRetries(const PortJob& job, int retries,
                                  const std::function<void(const CommandProgress&)>& tick,
                                  const std::function<void(const CommandResult&, int)>& failedTry,
                                  const std::atomic<bool>* stopWhen = nullptr);

// The warning said for a try that is followed by another: "try 1 of 3 failed: …".
std::string FailedTryLine(const CommandResult& result, int tryNumber, int tries);

// The process's one command runner; the first call makes SIGINT, SIGTERM and SIGHUP stop it.
class CommandRunner;
CommandRunner& ProcessRunner();
