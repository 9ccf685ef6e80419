#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "programming/bin_loader.h"
#include "programming/input_file.h"
#include "programming/load_error.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "test_support.h"

namespace {

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(0x12 + 0x22 * i);
  return bytes;
}

class BinLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SerialLink::ClockStart();
    log.Lines = {""};  // as the flashing sequence leaves it
  }

  LoadedImage Load(const std::vector<std::uint8_t>& content) {
    InputFile file(dir.Write("image.bin", content));
    LoadedImage image;
    LoadBinFile(file, log, image);
    return image;
  }

  TempDir dir;
  VectorLog log;
};

TEST_F(BinLoaderTest, DumpsSixteenBytesALineWithAnAddressLineAtEveryBoundary) {
  struct Case {
    std::size_t size;
    std::vector<std::string> dump;
  };
  const Case cases[] = {
      {3, {"0000  12 34 56"}},
      {16, {"0000  12 34 56 78 9A BC DE 00 22 44 66 88 AA CC EE 10", "0010 "}},
      {17, {"0000  12 34 56 78 9A BC DE 00 22 44 66 88 AA CC EE 10", "0010  32"}},
      {0, {"0000 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    log.Lines = {""};
    const auto content = Counting(c.size);
    const LoadedImage image = Load(content);
    EXPECT_EQ(log.Lines, c.dump);
    EXPECT_EQ(image.StoredCount, c.size);
    EXPECT_EQ(image.HighestAddress, c.size == 0 ? 0 : c.size - 1);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), image.Bytes.begin()));
  }
}

TEST_F(BinLoaderTest, ALongDumpClearsTheLogAtTheNextBoundaryPastTheLimit) {
  // A Log of 255 lines holds 261 once the address line 0060 is added; at 0070 it is cleared.
  log.Lines.assign(255, "old");
  Load(std::vector<std::uint8_t>(8 * 16 + 3, 0xAB));
  ASSERT_EQ(log.Count(), 2);
  EXPECT_EQ(log.Line(0), "0070  AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB");
  EXPECT_EQ(log.Line(1), "0080  AB AB AB");
}

TEST_F(BinLoaderTest, PausesAfterEveryByteOnceItIsShown) {
  std::vector<std::string> shownAtPause;
  LoadHooks hooks;
  hooks.PauseAfterByte = [&] { shownAtPause.push_back(log.Lines.back()); };
  InputFile file(dir.Write("image.bin", Counting(17)));
  LoadedImage image;
  LoadBinFile(file, log, image, hooks);
  ASSERT_EQ(shownAtPause.size(), 17u);
  EXPECT_EQ(shownAtPause[0], "0000  12");
  EXPECT_EQ(shownAtPause[15], "0000  12 34 56 78 9A BC DE 00 22 44 66 88 AA CC EE 10");
  EXPECT_EQ(shownAtPause[16], "0010  32");
}

TEST_F(BinLoaderTest, AFileLargerThanTheImageIsRefusedBeforeAnyByteIsRead) {
  int pauses = 0;
  LoadHooks hooks;
  hooks.PauseAfterByte = [&] { ++pauses; };
  InputFile big(dir.Write("image.bin", std::vector<std::uint8_t>(5002, 0x11)));
  LoadedImage image;
  try {
    LoadBinFile(big, log, image, hooks);
    FAIL() << "accepted";
  } catch (const LoadError& e) {
    EXPECT_STREQ(e.what(), "image.bin: 5002 bytes do not fit the 5001-byte image");
  }
  EXPECT_EQ(pauses, 0) << "no per-byte pause for a file that cannot fit";
  EXPECT_EQ(log.Lines, std::vector<std::string>{""});
  EXPECT_EQ(Load(std::vector<std::uint8_t>(5001, 0x22)).HighestAddress, 5000);
}

// A file nobody may write: 0444, and immutable when we are root (root ignores the mode bits).
class UnwritableFile {
 public:
  explicit UnwritableFile(std::filesystem::path path) : path_(std::move(path)) {
    ::chmod(path_.c_str(), 0444);
    if (::geteuid() == 0) SetImmutable(true);
  }
  ~UnwritableFile() {
    if (::geteuid() == 0) SetImmutable(false);
  }
  bool ReallyUnwritable() const {
    const int fd = ::open(path_.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
    return fd < 0;
  }

 private:
  void SetImmutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  std::filesystem::path path_;
};

TEST_F(BinLoaderTest, AReadOnlyFileLoadsLikeAnyOther) {
  const auto path = dir.Write("locked.bin", Counting(3));
  UnwritableFile locked(path);
  if (!locked.ReallyUnwritable()) GTEST_SKIP() << "this file system cannot make a file unwritable for this user";
  InputFile file(path);
  LoadedImage image;
  LoadBinFile(file, log, image);
  EXPECT_EQ(image.StoredCount, 3u);
  EXPECT_EQ(log.Lines, std::vector<std::string>{"0000  12 34 56"});
}

}  // namespace
