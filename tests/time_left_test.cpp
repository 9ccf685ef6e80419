// The time left in the window's title and zelkaro-cli's progress line: the whole command's,
// the upload still to come counted while a raw image loads.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "programming/command_texts.h"

namespace {

struct TimeLeft {
  const char* name;
  CommandKind kind;
  CommandStage stage;
  std::uint64_t done, total;
  double stageSeconds;
  const char* title;
};
void PrintTo(const TimeLeft& c, std::ostream* os) { *os << c.name; }

class WholeCommandTimeLeft : public testing::TestWithParam<TimeLeft> {};

TEST_P(WholeCommandTimeLeft, InTheTitle) {
  const TimeLeft& c = GetParam();
  CommandProgress progress;
  progress.Stage = c.stage;
  progress.Done = c.done;
  progress.Total = c.total;
  progress.StageSeconds = c.stageSeconds;
  EXPECT_EQ(WindowTitle(c.kind, progress), std::string("Zelkaro \xE2\x80\x93 ") + c.title);
}

// An upload byte: 3 bytes of 10 bits at 9600 baud and 5 ms, 8.125 ms; 5000 of them 40.625 s.
INSTANTIATE_TEST_SUITE_P(
    Rows, WholeCommandTimeLeft,
    testing::Values(
        TimeLeft{"UploadAtItsOwnPace", CommandKind::FlashBin, CommandStage::Uploading, 2500, 5000, 20,
                 "Flash bin: uploading 2500/5000, 0:20 left"},
        TimeLeft{"HexUploadToo", CommandKind::FlashHex, CommandStage::Uploading, 100, 1000, 1,
                 "Flash hex: uploading 100/1000, 0:09 left"},
        // 5 ms a byte: 20 s of loading left, then the 40.625 s upload.
        TimeLeft{"PacedLoadCountsTheUploadAfterIt", CommandKind::FlashBin, CommandStage::Loading, 1000, 5000, 5,
                 "Flash bin: loading 1000/5000, 1:01 left"},
        TimeLeft{"UnpacedLoadIsAlmostAllUpload", CommandKind::FlashBin, CommandStage::Loading, 1000, 5000, 0.001,
                 "Flash bin: loading 1000/5000, 0:41 left"},
        // 6000 bytes will be refused; till then the upload counts as the whole image's 5001.
        TimeLeft{"AnOversizedFileCountsTheImageOnly", CommandKind::FlashBin, CommandStage::Loading, 3000, 6000, 0.001,
                 "Flash bin: loading 3000/6000, 0:41 left"},
        TimeLeft{"NoPaceYet", CommandKind::FlashBin, CommandStage::Loading, 0, 5000, 0.5, "Flash bin: loading 0/5000"},
        TimeLeft{"HexLoadingHasNoImageSizeYet", CommandKind::FlashHex, CommandStage::Loading, 400, 1000, 0.1,
                 "Flash hex: loading 40%"},
        TimeLeft{"Erasing", CommandKind::Erase, CommandStage::Erasing, 0, 0, 0.01, "Erase: erasing"},
        TimeLeft{"UploadDone", CommandKind::FlashBin, CommandStage::Uploading, 5000, 5000, 40,
                 "Flash bin: uploading 5000/5000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WholeCommandTimeLeft, OnlyTheUploadIsLeftOnceItRuns) {
  CommandProgress upload;
  upload.Stage = CommandStage::Uploading;
  upload.Done = 10;
  upload.Total = 30;
  upload.StageSeconds = 1;
  EXPECT_EQ(CommandSecondsLeft(CommandKind::FlashBin, upload), SecondsLeft(upload));
  CommandProgress load = upload;
  load.Stage = CommandStage::Loading;
  ASSERT_TRUE(CommandSecondsLeft(CommandKind::FlashBin, load).has_value());
  EXPECT_DOUBLE_EQ(*CommandSecondsLeft(CommandKind::FlashBin, load), 2 + 30 * UploadSecondsPerByte);
}

}  // namespace
