// What a drop of files onto a window asks for: one file of a flash command's extensions (.hex,
// .ihx, .bin) runs that command with it; anything else is refused with the reason. Shared by
// both windows.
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

// "Drop one .hex, .ihx or .bin file to flash it": how every refusal begins.
std::string DropOneFileText();

// The command for the dropped paths, or the message that refuses them.
std::variant<DroppedCommand, std::string> CommandForDroppedFiles(const std::vector<std::filesystem::path>& paths);
