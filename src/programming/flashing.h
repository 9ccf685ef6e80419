// The commands that talk to the programmer: "Erase", and the flashing sequence shared by
// "Flash hex" and "Flash bin".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "command.h"
#include "load_hooks.h"

// How a running command reports its stages and progress and learns that it should stop.
struct CommandControl {
  const std::atomic<bool>* Stop = nullptr;
  std::function<void(CommandStage stage)> StageBegins;
  std::function<void(std::uint64_t done, std::uint64_t total, std::uint32_t mismatches)> Progress;
};

// Reads and checks a whole file for a flash command, as the flashing sequence does before it
// erases anything: the Log is cleared to one empty line, then holds the dump. Throws LoadError
// when the file cannot be used, LoadStopped when asked to stop.
LoadedImage LoadFlashFile(CommandKind kind, const std::filesystem::path& path, Log& log, const LoadHooks& hooks = {});

// The pattern a flash command's file dialog starts with: "*.hex" or "*.bin".
const char* FilePattern(CommandKind kind);

// Runs one command to its end on the calling thread and says how it ended; never throws.
// The flashing sequence: the port opens, 200 ms pass, the file is chosen, read and accepted
// whole, and only then is the chip erased (20 ms) and the image uploaded; the port is closed
// on every path.
CommandResult RunCommand(const CommandRequest& request, CommandObserver& observer, const CommandControl& control = {});
