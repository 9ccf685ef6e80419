// What a drop of files onto a window asks for: one .hex or .bin file runs the matching flash
// command with that file; anything else is refused with the reason. Shared by both windows.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "command.h"

struct DroppedCommand {
  CommandKind Kind;
  std::filesystem::path File;
};

// The command for the dropped paths, or the message that refuses them.
std::variant<DroppedCommand, std::string> CommandForDroppedFiles(const std::vector<std::filesystem::path>& paths);
