/*
 * Tests LoadBinFile on real files in a temporary directory: the hex dump it writes to a log, the
 * image it fills, its pause hook and the files it refuses. The fixture's Load writes the bytes,
 * loads them once into an unread log and once into the shared VectorLog, and expects equal images.
 * Tests that need hooks, a locked file or a special name open InputFile themselves. Expected dumps
 * are spelled out for the pattern Counting makes.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "serial/system_message.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "programming/bin_loader.h"
#include "programming/input_file.h"
#include "programming/load_error.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "test_support.h"
#include "unread_log.h"

namespace {

// Each byte is 0x22 above the one before, cut to eight bits: byte 6 is DE, byte 7 would be 0x100
// and becomes 00, byte 16 is 32. Neighbours differ, so a shifted or repeated byte shows in the
// dump.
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

  // Also loads the file into a Log nobody reads: no line is written there, the image is the same.
  LoadedImage Load(const std::vector<std::uint8_t>& content) {
    const auto path = dir.Write("image.bin", content);
    UnreadLog unread;
    LoadedImage unreadImage;
    // This reader is still open when the second one opens the same path below, so InputFile has to
    // allow other readers. Both close when Load returns, before a later call rewrites image.bin.
    InputFile unreadFile(path);
    LoadBinFile(unreadFile, unread, unreadImage);
    EXPECT_EQ(unread.Writes, 0) << "a dump was written to a Log nobody reads";

    InputFile file(path);
    LoadedImage image;
    LoadBinFile(file, log, image);
    EXPECT_EQ(unreadImage.Bytes, image.Bytes);
    EXPECT_EQ(unreadImage.HighestAddress, image.HighestAddress);
    EXPECT_EQ(unreadImage.StoredCount, image.StoredCount);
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
  // The address line is added as soon as a boundary is reached, not when its first byte comes: 16
  // bytes end with a bare 0010 and an empty file leaves a bare 0000.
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
    // An empty file and a one-byte file both report 0 here; only StoredCount tells them apart.
    EXPECT_EQ(image.HighestAddress, c.size == 0 ? 0 : c.size - 1);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), image.Bytes.begin()));
  }
}

TEST_F(BinLoaderTest, ALongDumpClearsTheLogAtTheNextBoundaryPastTheLimit) {
  // A Log of 255 lines holds 261 once the address line 0060 is added; at 0070 it is cleared.
  log.Lines.assign(255, "old");
  // The first address line takes the place of the last old line, so 0000 leaves the count at 255
  // and 0010 to 0060 add six. Of the 131 bytes, those from 0x70 to 0x82 are left after the
  // clearing.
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
  {
    // Closed before the file is written again: Windows lets nobody write a file being read.
    InputFile big(dir.Write("image.bin", std::vector<std::uint8_t>(5002, 0x11)));
    LoadedImage image;
    try {
      LoadBinFile(big, log, image, hooks);
      FAIL() << "accepted";
    } catch (const LoadError& e) {
      EXPECT_STREQ(e.what(), "image.bin: 5002 bytes do not fit the 5001-byte image");
    }
  }
  EXPECT_EQ(pauses, 0) << "no per-byte pause for a file that cannot fit";
  EXPECT_EQ(log.Lines, std::vector<std::string>{""});
  // 5001 bytes are the most that fit, at addresses 0 to 5000.
  EXPECT_EQ(Load(std::vector<std::uint8_t>(5001, 0x22)).HighestAddress, 5000);
}

#ifdef _WIN32
// A file nobody may write: read-only, which administrators are held to as well.
class UnwritableFile {
 public:
  explicit UnwritableFile(std::filesystem::path path) : path_(std::move(path)) {
    SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  bool ReallyUnwritable() const {
    // A share mode of 0 makes this fail while anyone has the file open, so it is asked before the
    // test opens its InputFile.
    const HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return h == INVALID_HANDLE_VALUE;
  }

 private:
  std::filesystem::path path_;
};
#else
// A file nobody may write: 0444, and immutable when we are root (root ignores the mode bits).
class UnwritableFile {
 public:
  explicit UnwritableFile(std::filesystem::path path) : path_(std::move(path)) {
    ::chmod(path_.c_str(), 0444);
    // The flag comes after chmod, which an immutable file would refuse.
    if (::geteuid() == 0) SetImmutable(true);
  }
  // The flag has to go before the fixture's TempDir does, or the file could not be deleted. As a
  // local of the test, this object is destroyed first.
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
    // A failure here or in the ioctl is passed over; ReallyUnwritable finds out by trying, and the
    // test then skips.
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // Only the one bit changes; the file's other flags are written back as read.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  std::filesystem::path path_;
};
#endif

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

#ifdef _WIN32
// Read-only and shared for reading: another reader does not keep the file from loading, a
// writer does, and a device that opens like a file is refused.
TEST_F(BinLoaderTest, OthersMayReadButNotWriteMeanwhileAndDevicesAreRefused) {
  const auto path = dir.Write("shared.bin", Counting(3));
  {
    const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    InputFile held(path);
    VectorLog heldLog;
    LoadedImage image;
    LoadBinFile(held, heldLog, image);
    EXPECT_EQ(image.StoredCount, 3u);
    CloseHandle(reader);
  }
  // The writer shares both reading and writing, so its own share mode would let InputFile in. What
  // refuses the open is that InputFile does not share writing.
  const HANDLE writer =
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  try {
    InputFile file(path);
    ADD_FAILURE() << "opened a file another program writes";
  } catch (const LoadError& e) {
    // "The process cannot access the file because it is being used by another process." on Windows.
    EXPECT_EQ(e.what(), "Cannot open \"shared.bin\": " + SystemMessage(ERROR_SHARING_VIOLATION));
  }
  CloseHandle(writer);
  try {
    InputFile file("NUL");
    ADD_FAILURE() << "opened a device";
  } catch (const LoadError& e) {
    EXPECT_STREQ(e.what(), "Cannot open \"NUL\": not a regular file");
  }
}

TEST_F(BinLoaderTest, NamesOutsideTheAnsiCodePageOpen) {
  // The file is made as plain x and then renamed, so the wide name is met only by rename and
  // InputFile.
  const auto path = dir.Write("x", Counting(2)).parent_path() / L"\u00e9t\u00e9-\u041f\u0440\u0438.bin";
  std::filesystem::rename(dir.Path() / "x", path);
  InputFile file(path);
  EXPECT_EQ(file.Size(), 2u);
  EXPECT_EQ(file.Name(), "\xC3\xA9t\xC3\xA9-\xD0\x9F\xD1\x80\xD0\xB8.bin") << "messages name it in UTF-8";
}
#endif

}  // namespace
