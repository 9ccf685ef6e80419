/*
 * Keeps one row of facts per command and answers lookups by scanning the rows. FactsOf finds a row
 * by kind and the extension functions read the spans in the rows, while AllCommands and StageWord
 * stand apart from the table. The rows point to static arrays and literals, so the references and
 * spans handed out stay valid for the whole run.
 */
#include "command_table.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

constexpr std::string_view HexExtensions[] = {".hex", ".ihx"};
constexpr std::string_view BinExtensions[] = {".bin"};

constexpr CommandKind Commands[] = {CommandKind::FlashHex, CommandKind::FlashBin, CommandKind::Erase};

const CommandFacts Table[] = {
    {CommandKind::FlashHex, "Flash hex", "flash-hex", "*.hex", HexExtensions, "Intel HEX files", "FlashHex",
     "Load an Intel HEX file and flash it (or drop a .hex or .ihx file on the window)"},
    {CommandKind::FlashBin, "Flash bin", "flash-bin", "*.bin", BinExtensions, "Binary images", "FlashBin",
     "Load a raw binary image and flash it (or drop a .bin file on the window)"},
    {CommandKind::Erase, "Erase", "erase", "", {}, "", "Erase", "Erase the chip"},
};

std::string Lower(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, hence the unsigned char.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

const CommandFacts& FactsOf(CommandKind kind) {
  for (const CommandFacts& facts : Table)
    if (facts.Kind == kind) return facts;
  // A kind outside the enum gets the Erase row, which therefore has to stay at index 2.
  return Table[2];
}

std::span<const CommandKind> AllCommands() { return Commands; }

std::optional<CommandKind> FlashCommandForExtension(std::string_view extension) {
  const std::string lower = Lower(extension);
  // The empty list of Erase never matches, so an unknown or empty extension gives nothing.
  for (const CommandFacts& facts : Table)
    if (std::find(facts.Extensions.begin(), facts.Extensions.end(), lower) != facts.Extensions.end()) return facts.Kind;
  return std::nullopt;
}

std::string FlashExtensionsText() {
  std::vector<std::string_view> all;
  for (const CommandFacts& facts : Table) all.insert(all.end(), facts.Extensions.begin(), facts.Extensions.end());
  std::string text;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // With three extensions, i = 1 takes the comma and i = 2, the last, takes " or ".
    if (i > 0) text += i + 1 == all.size() ? " or " : ", ";
    text += all[i];
  }
  return text;
}

std::string FilterPatterns(CommandKind kind, char separator) {
  std::string patterns;
  for (const std::string_view extension : FactsOf(kind).Extensions) {
    if (!patterns.empty()) patterns += separator;
    patterns += "*";
    patterns += extension;
  }
  return patterns;
}

const char* StageWord(CommandStage stage) {
  switch (stage) {
    case CommandStage::Idle:
    case CommandStage::OpeningPort: return "opening the port";
    case CommandStage::ChoosingFile: return "choosing a file";
    case CommandStage::Loading: return "loading";
    case CommandStage::Erasing: return "erasing";
    case CommandStage::Uploading: return "uploading";
    case CommandStage::Finished: return "done";
  }
  return "";
}
