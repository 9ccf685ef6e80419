// The window's command line: what each invocation asks for, before any display is needed.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "window/window_arguments.h"

namespace {

namespace fs = std::filesystem;
using Ask = WindowArguments::Ask;

struct ArgumentsCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program's name
  Ask asked;
  std::vector<std::string> files;  // relative to the working folder
  const char* errorNames = "";     // what the usage error must quote
};
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

class WindowArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(WindowArgumentsTest, Asks) {
  const ArgumentsCase& c = GetParam();
  std::vector<const char*> argv{"zelkaro"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

  const WindowArguments parsed = ParseWindowArguments(static_cast<int>(argv.size()), argv.data());

  EXPECT_EQ(parsed.Asked, c.asked);
  std::vector<fs::path> expected;
  for (const auto& file : c.files) expected.push_back(fs::absolute(file));
  EXPECT_EQ(parsed.Files, expected);
  if (c.asked == Ask::UsageError) {
    EXPECT_NE(parsed.Error.find(c.errorNames), std::string::npos) << parsed.Error;
    EXPECT_TRUE(parsed.Error.starts_with("zelkaro: error: unknown option ")) << parsed.Error;
    EXPECT_NE(parsed.Error.find(std::string(WindowProgram) + " --help"), std::string::npos) << parsed.Error;
    EXPECT_EQ(parsed.Error.find('\n'), std::string::npos) << parsed.Error;
  } else {
    EXPECT_EQ(parsed.Error, "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Invocations, WindowArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"Nothing", {}, Ask::Window, {}},
        ArgumentsCase{"OneFile", {"blink.hex"}, Ask::Window, {"blink.hex"}},
        ArgumentsCase{"AbsoluteFileKept", {"/tmp/blink.bin"}, Ask::Window, {"/tmp/blink.bin"}},
        // The window refuses several, as it refuses a drop of several; they all reach it.
        ArgumentsCase{"SeveralFiles", {"a.hex", "b.bin"}, Ask::Window, {"a.hex", "b.bin"}},
        ArgumentsCase{"Version", {"--version"}, Ask::Version, {}},
        ArgumentsCase{"Help", {"--help"}, Ask::Help, {}},
        ArgumentsCase{"HelpBesideAFile", {"blink.hex", "--help"}, Ask::Help, {}},
        ArgumentsCase{"UnknownLongOption", {"--flash", "blink.hex"}, Ask::UsageError, {}, "--flash"},
        ArgumentsCase{"UnknownShortOption", {"blink.hex", "-x"}, Ask::UsageError, {}, "-x"},
        ArgumentsCase{"QtOptionIsNoneOfOurs", {"-style", "fusion"}, Ask::UsageError, {}, "-style"},
        ArgumentsCase{"ControlsShownEscaped", {"-\x1b[2J"}, Ask::UsageError, {}, "-\\x1B[2J"},
        ArgumentsCase{"LoneDash", {"-"}, Ask::UsageError, {}, "-"},
        ArgumentsCase{"DashesEndOptions", {"--", "-x.hex"}, Ask::Window, {"-x.hex"}},
        ArgumentsCase{"HelpAfterDashesIsAFile", {"--", "--help"}, Ask::Window, {"--help"}},
        ArgumentsCase{"SecondDashesIsAFile", {"--", "--"}, Ask::Window, {"--"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Read as UTF-8 on every system: the Windows entry hands its wide arguments over so, and the
// code page would turn these letters into '?'.
TEST(WindowArgumentNames, AreReadAsUtf8) {
  const char* argv[] = {"zelkaro", "bl\xc3\xa4nk-\xe2\x82\xac.hex"};
  const WindowArguments parsed = ParseWindowArguments(2, argv);
  ASSERT_EQ(parsed.Files.size(), 1u);
  const std::u8string name = parsed.Files[0].filename().u8string();
  EXPECT_EQ(std::string(name.begin(), name.end()), "bl\xc3\xa4nk-\xe2\x82\xac.hex");
#ifdef _WIN32
  EXPECT_EQ(parsed.Files[0].filename().wstring(), L"bl\u00e4nk-\u20ac.hex");
#endif
}

// A word that names no file and no flash file (a typo, or zelkaro-cli's command given to the
// window) is told on the terminal; an existing file of another kind reaches the window, which
// says what it takes.
TEST(WindowArgumentsNotAFile, ATypoIsAUsageErrorAnExistingFileReachesTheWindow) {
  const char* typo[] = {"zelkaro", "flsah"};
  const WindowArguments parsed = ParseWindowArguments(2, typo);
  EXPECT_EQ(parsed.Asked, Ask::UsageError);
  EXPECT_TRUE(parsed.Error.starts_with("zelkaro: error: \"flsah\" is not a file to flash")) << parsed.Error;
  EXPECT_EQ(parsed.Error.find("Drop"), std::string::npos) << parsed.Error;

  const char* missingHex[] = {"zelkaro", "--", "missing-blink.hex"};
  EXPECT_EQ(ParseWindowArguments(3, missingHex).Asked, Ask::Window) << "the window says it cannot open it";

  const std::string existing = (fs::temp_directory_path() / ("zelkaro-notes-" + std::to_string(::getpid()) + ".txt")).string();
  { std::ofstream(existing) << "x"; }
  const char* other[] = {"zelkaro", existing.c_str()};
  EXPECT_EQ(ParseWindowArguments(2, other).Asked, Ask::Window);
  fs::remove(existing);
}

TEST(WindowUsage, NamesTheFileAndTheEndOfOptions) {
  const std::string usage = WindowUsageText();
  EXPECT_TRUE(usage.starts_with("Usage: " + std::string(WindowProgram) + " [--version | --help] [--] [FILE]\n")) << usage;
  EXPECT_NE(usage.find("as if it had been dropped"), std::string::npos) << usage;
}

}  // namespace
