/*
 * Turns a drop into a flash command with its path or a refusal text, checking the count, then for
 * a folder, then the extension.
 */
#include "dropped_files.h"

#include <system_error>

#include "command_table.h"
#include "command_texts.h"
#include "input_file.h"

namespace {

std::string ExtensionOf(const std::filesystem::path& path) {
  const auto utf8 = path.extension().u8string();  // .string() would throw on Windows for names outside the code page
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

std::string DropOneFileText() { return "Drop one " + FlashExtensionsText() + " file to flash it"; }

std::variant<DroppedCommand, std::string> CommandForDroppedFiles(const std::vector<std::filesystem::path>& paths) {
  const std::string oneFile = DropOneFileText();
  // An empty drop is refused here too, so front() below has an element.
  if (paths.size() != 1) return oneFile + "; " + std::to_string(paths.size()) + " were dropped.";
  const std::filesystem::path& file = paths.front();
  const std::string name = EscapeControls(DisplayName(file));
  // With an error code the folder test doesn't throw; a path it can't examine goes on to the
  // extension check.
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) return oneFile + "; " + name + " is a folder.";
  if (const auto kind = FlashCommandForExtension(ExtensionOf(file))) return DroppedCommand{*kind, file};
  return oneFile + "; " + name + " is none of these.";
}
