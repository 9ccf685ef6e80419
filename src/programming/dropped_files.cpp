#include "dropped_files.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "command_texts.h"
#include "input_file.h"

namespace {

constexpr const char* OneFile = "Drop one .hex or .bin file to flash it";

std::string LowerExtension(const std::filesystem::path& path) {
  const auto utf8 = path.extension().u8string();  // .string() would throw on Windows for names outside the code page
  std::string extension(utf8.begin(), utf8.end());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

}  // namespace

std::variant<DroppedCommand, std::string> CommandForDroppedFiles(const std::vector<std::filesystem::path>& paths) {
  if (paths.size() != 1) return std::string(OneFile) + "; " + std::to_string(paths.size()) + " were dropped.";
  const std::filesystem::path& file = paths.front();
  const std::string name = EscapeControls(DisplayName(file));
  std::error_code error;
  if (std::filesystem::is_directory(file, error)) return std::string(OneFile) + "; " + name + " is a folder.";
  const std::string extension = LowerExtension(file);
  if (extension == ".hex") return DroppedCommand{CommandKind::FlashHex, file};
  if (extension == ".bin") return DroppedCommand{CommandKind::FlashBin, file};
  return std::string(OneFile) + "; " + name + " is neither.";
}
