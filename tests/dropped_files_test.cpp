// What a drop onto either window asks for: one .hex, .ihx or .bin file, whatever the case of
// its extension, runs that command with it; anything else is refused with a reason naming it.
#include "programming/dropped_files.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "drop_refusals.h"
#include "test_support.h"

namespace {

struct DropCase {
  const char* name;
  std::vector<std::string> files;  // in the temporary folder; a name ending in '/' is a folder
  std::optional<CommandKind> kind;
  std::string refusal;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class DroppedFilesTest : public ::testing::TestWithParam<DropCase> {};

TEST_P(DroppedFilesTest, OneFlashFileRunsItsCommand) {
  const DropCase& c = GetParam();
  TempDir dir;
  std::vector<std::filesystem::path> paths;
  for (const std::string& name : c.files) {
    if (name.ends_with('/')) {
      std::filesystem::create_directory(dir.Path() / name.substr(0, name.size() - 1));
      paths.push_back(dir.Path() / name.substr(0, name.size() - 1));
    } else {
      paths.push_back(dir.Write(name, std::string("x")));
    }
  }

  const auto dropped = CommandForDroppedFiles(paths);

  if (c.kind) {
    ASSERT_TRUE(std::holds_alternative<DroppedCommand>(dropped)) << std::get<std::string>(dropped);
    EXPECT_EQ(std::get<DroppedCommand>(dropped).Kind, *c.kind);
    EXPECT_EQ(std::get<DroppedCommand>(dropped).File, paths.front());
  } else {
    ASSERT_TRUE(std::holds_alternative<std::string>(dropped));
    EXPECT_EQ(std::get<std::string>(dropped), c.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DroppedFilesTest,
    ::testing::Values(
        DropCase{"HexFile", {"blink.hex"}, CommandKind::FlashHex, ""},
        DropCase{"BinFile", {"blink.bin"}, CommandKind::FlashBin, ""},
        DropCase{"UpperCaseExtension", {"BLINK.HEX"}, CommandKind::FlashHex, ""},
        DropCase{"IhxFromSdcc", {"main.ihx"}, CommandKind::FlashHex, ""},
        DropCase{"TwoFiles", {"a.hex", "b.bin"}, std::nullopt, drop_refusal::Count(2)},
        DropCase{"NoFile", {}, std::nullopt, drop_refusal::Count(0)},
        DropCase{"AFolderNamedLikeAFile", {"firmware.hex/"}, std::nullopt, drop_refusal::Folder("firmware.hex")},
        DropCase{"AnotherKindOfFile", {"notes.txt"}, std::nullopt, drop_refusal::OtherKind("notes.txt")},
        DropCase{"AlmostAnExtension", {"blink.hexx"}, std::nullopt, drop_refusal::OtherKind("blink.hexx")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
