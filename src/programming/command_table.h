// The facts of each command that more than one front end needs: its caption, its word in
// zelkaro-cli's reports, the files it takes and how the file dialogs offer them, where the
// windows keep its last folder, its hint; and the words for a command's stages. Every front
// end reads them here, so the window, the Windows window and zelkaro-cli cannot drift apart.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command.h"

struct CommandFacts {
  CommandKind Kind;
  const char* Caption;   // "Flash hex": the button's caption and the name in every message
  const char* CliWord;   // "flash-hex": the command in zelkaro-cli's JSON report
  const char* Pattern;   // "*.hex": the file dialog's name field when it opens; "" for Erase
  // Lower case, with the dot; the first one is the command's own. Empty for Erase.
  std::span<const std::string_view> Extensions;
  const char* FilterName;   // "Intel HEX files": the dialog's filter, before its patterns
  const char* SettingsKey;  // "FlashHex": under which the windows remember the last folder
  const char* Hint;         // the button's tooltip and description
};

const CommandFacts& FactsOf(CommandKind kind);
// The commands in the order the window shows their buttons: Flash hex, Flash bin, Erase.
std::span<const CommandKind> AllCommands();

// The flash command that takes a file with this extension (any case, with the dot).
std::optional<CommandKind> FlashCommandForExtension(std::string_view extension);
// ".hex, .ihx or .bin": every extension a flash command takes, for messages.
std::string FlashExtensionsText();
// "*.hex *.ihx" with separator ' ', "*.hex;*.ihx" with ';': a filter's patterns.
std::string FilterPatterns(CommandKind kind, char separator);

// "opening the port", "choosing a file", "loading", "erasing", "uploading", "done".
const char* StageWord(CommandStage stage);
