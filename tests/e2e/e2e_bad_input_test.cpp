// Files the built program must refuse, chosen through its real file dialog: an error box that
// names the file and the fault, nothing on the line, the chip as it was, the port free, and a
// window that goes on working.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hex_producers.h"
#include "window_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using Bytes = std::vector<std::uint8_t>;
using hex_producers::SeededBinary;

std::string SrecCatHex(const fs::path& dir, const Bytes& image) {
  hex_producers::WriteAll(dir / "source.bin", std::string(image.begin(), image.end()));
  hex_producers::SrecCatBinaryToIntel(dir / "source.bin", dir / "source.hex", 16, hex_producers::LineEnd::Lf);
  const Bytes text = hex_producers::ReadAll(dir / "source.hex");
  return {text.begin(), text.end()};
}

fs::path Write(const fs::path& path, const std::string& content) {
  hex_producers::WriteAll(path, content);
  return path;
}

struct BadInput {
  const char* name;
  Control command;
  fs::path (*make)(const fs::path& dir);  // makes what the row needs; returns the path to type
  const char* fileName;                   // as the message names it
  const char* fault;                      // what it says; nullptr when the dialog itself refuses the choice
  bool removeBeforeConfirm = false;       // the file goes after it was typed, before Return
  bool unreadable = false;                // mode 000; root reads that anyway, so the program runs as nobody
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class E2eBadInput : public WindowTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(E2eBadInput, RefusedWithTheChipUntouchedAndTheWindowGoesOn) {
  const BadInput& c = GetParam();
  const bool asNobody = c.unreadable && ::geteuid() == 0;
  if (asNobody) {
    if (!CanRunAsNobody()) GTEST_SKIP() << "running as root without setpriv: a mode-000 file stays readable";
    // nobody must reach the port's link and the good file in here.
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  const fs::path typed = c.make(dir.Path());
  Simulator sim(com2, dir.Path() / "sim");
  if (asNobody) {
    ASSERT_EQ(::chown(sim.SlavePath().c_str(), NobodyId, NobodyId), 0) << sim.SlavePath();
  }
  ZelkaroWindow window({com1.string(), com2.string(), asNobody});
  const std::string command = c.command == Control::FlashHex ? "Flash hex" : "Flash bin";

  window.Click(c.command);
  const std::string dialog = window.WaitForFileDialog();
  window.TypeFileName(dialog, typed);
  if (c.removeBeforeConfirm) fs::remove(typed);

  if (c.fault != nullptr) {
    ASSERT_TRUE(window.ConfirmDialog(dialog));
    const std::string report = window.NextReport();
    EXPECT_TRUE(report.starts_with("error: ")) << report;
    EXPECT_NE(report.find(c.fileName), std::string::npos) << report;
    EXPECT_NE(report.find(c.fault), std::string::npos) << report;
    const auto box = window.WaitForErrorBox();
    ASSERT_TRUE(box.has_value()) << "no error box appeared";
    EXPECT_TRUE(PortIsFree(com2)) << "the port is released before the box is shown";
    EXPECT_TRUE(window.DismissErrorBox(*box));
  } else {
    // A folder typed into the dialog opens it for browsing: the dialog stays and takes no file.
    window.PressReturn(dialog);
    EXPECT_TRUE(window.CancelDialog(dialog));
    EXPECT_EQ(window.NextReport(), command + ": cancelled");
    EXPECT_TRUE(PortIsFree(com2));
  }
  EXPECT_TRUE(sim.Trace().empty()) << "nothing may reach the programmer";
  const auto chip = sim.Chip();
  EXPECT_TRUE(!chip || *chip == Bytes(ChipSize, 0xFF)) << "the chip is untouched";
  ASSERT_TRUE(window.Running());

  const Bytes image = SeededBinary(24, 31);
  const fs::path good = Write(dir.Path() / "good.bin", std::string(image.begin(), image.end()));
  window.ChooseFile(Control::FlashBin, good);
  EXPECT_EQ(WithoutLateAnswers(window.NextReport()), "Flash bin: 24 bytes sent, all echoed back");
  EXPECT_EQ(sim.WaitForChip(), ChipWith(image));
  // The good run is all the programmer ever got: nothing of the refused file came before it.
  const Bytes run = WireFor(image);
  EXPECT_EQ(sim.WaitForTrace(run.size()), run);
  EXPECT_TRUE(PortIsFree(com2));
  EXPECT_TRUE(window.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, E2eBadInput,
    ::testing::Values(
        BadInput{"MissingFile", Control::FlashBin, [](const fs::path& dir) { return dir / "missing.bin"; },
                 "missing.bin", "No such file or directory"},
        BadInput{"Directory", Control::FlashBin,
                 [](const fs::path& dir) {
                   fs::create_directory(dir / "images");
                   return dir / "images";
                 },
                 "images", nullptr},
        BadInput{"NoReadPermission",
                 Control::FlashBin,
                 [](const fs::path& dir) {
                   const fs::path file = Write(dir / "locked.bin", std::string(16, '\x5A'));
                   fs::permissions(file, fs::perms::none);
                   return file;
                 },
                 "locked.bin",
                 "Permission denied",
                 false,
                 true},
        BadInput{"OversizedBinary", Control::FlashBin,
                 [](const fs::path& dir) {
                   const Bytes big = SeededBinary(6000, 32);
                   return Write(dir / "big.bin", std::string(big.begin(), big.end()));
                 },
                 "big.bin", "6000 bytes do not fit the 5001-byte image"},
        BadInput{"RandomBytesNamedHex", Control::FlashHex,
                 [](const fs::path& dir) {
                   const Bytes noise = SeededBinary(512, 33);
                   return Write(dir / "noise.hex", std::string(noise.begin(), noise.end()));
                 },
                 "noise.hex", "line 1: "},
        BadInput{"TruncatedHex", Control::FlashHex,
                 [](const fs::path& dir) {
                   // Cut inside the second data record, as an interrupted copy leaves it.
                   std::string text = SrecCatHex(dir, SeededBinary(32, 34));
                   const auto third = text.find('\n', text.find('\n') + 1) + 1;
                   text.resize(third + 20);
                   return Write(dir / "cut.hex", text);
                 },
                 "cut.hex", "line 3: record is shorter than its byte count says"},
        BadInput{"HexWithNulBytes", Control::FlashHex,
                 [](const fs::path& dir) {
                   std::string text = SrecCatHex(dir, SeededBinary(32, 35));
                   const auto second = text.find('\n') + 1;
                   text.replace(second + 9, 2, std::string(2, '\0'));
                   return Write(dir / "nul.hex", text);
                 },
                 "nul.hex", "line 2: NUL byte at column 10"},
        BadInput{"OneMegabyteLine", Control::FlashHex,
                 [](const fs::path& dir) { return Write(dir / "long.hex", ":" + std::string(1 << 20, 'A')); },
                 "long.hex", "line 1: line is longer than any record can be"},
        BadInput{"Fifo", Control::FlashBin,
                 [](const fs::path& dir) {
                   const fs::path fifo = dir / "pipe.bin";
                   if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
                   return fifo;
                 },
                 "pipe.bin", "not a regular file"},
        BadInput{"VanishesBeforeReturn",
                 Control::FlashBin,
                 [](const fs::path& dir) { return Write(dir / "vanish.bin", std::string(16, '\x42')); },
                 "vanish.bin",
                 "No such file or directory",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
