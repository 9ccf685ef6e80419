// The built program's memory, read from /proc as any user can: a 14 MB HEX file of valid
// 255-byte records that all overwrite address 0 loads in bounded memory, and after the
// command, and after it again, the program is back near the size it had after a small one.
#include <sys/types.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hex_producers.h"
#include "window_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr long Megabyte = 1024;  // in /proc's kB

// VmRSS of the process in kB, 0 once it has gone.
long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

// Records of 255 data bytes, each at address 0, until the file has at least size bytes; then the end record.
fs::path OverwritingHexFile(const fs::path& path, std::size_t size, Bytes& lastRecord) {
  std::string text;
  text.reserve(size + 600);
  char digits[3];
  for (unsigned record = 0; text.size() < size; ++record) {
    Bytes fields{0xFF, 0x00, 0x00, 0x00};
    for (unsigned i = 0; i < 255; ++i) fields.push_back(static_cast<std::uint8_t>(record * 7 + i));
    std::uint8_t sum = 0;
    text += ':';
    for (const std::uint8_t b : fields) {
      sum = static_cast<std::uint8_t>(sum + b);
      std::snprintf(digits, sizeof digits, "%02X", b);
      text += digits;
    }
    std::snprintf(digits, sizeof digits, "%02X", static_cast<std::uint8_t>(-sum));
    text += digits;
    text += "\r\n";
    lastRecord.assign(fields.begin() + 4, fields.end());
  }
  text += ":00000001FF\r\n";
  hex_producers::WriteAll(path, text);
  return path;
}

class E2eMemory : public WindowTest {};

TEST_F(E2eMemory, A14MegabyteFileOverwritingAddressZeroLoadsInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: the size is its, not the program's";
#endif
  Bytes image;
  const fs::path file = OverwritingHexFile(dir.Path() / "overwrite.hex", 14'000'000, image);
  Simulator sim(com2, dir.Path() / "sim", {"--size", "256"});
  ZelkaroWindow window({com1.string(), com2.string()});
  const pid_t pid = window.Process().Pid();
  std::this_thread::sleep_for(500ms);  // the first paint done
  // What the first command costs once, whatever its file (the file dialog and its model, the
  // worker thread's heap), is not what a large file costs: a one-record file pays it first.
  Bytes small;
  window.ChooseFile(Control::FlashHex, OverwritingHexFile(dir.Path() / "small.hex", 1, small));
  EXPECT_EQ(WithoutLateAnswers(window.NextReport()), "Flash hex: 255 bytes sent, all echoed back");
  std::this_thread::sleep_for(500ms);
  const long startKb = ResidentKb(pid);

  std::atomic<bool> sampling{true};
  std::atomic<long> peakKb{0};
  std::thread sampler([&] {
    while (sampling) {
      peakKb = std::max(peakKb.load(), ResidentKb(pid));
      std::this_thread::sleep_for(10ms);
    }
  });
  std::vector<std::string> reports;
  std::vector<long> afterKbs;
  for (int run = 0; run < 2; ++run) {
    window.ChooseFile(Control::FlashHex, file);
    reports.push_back(WithoutLateAnswers(window.NextReport()));
    std::this_thread::sleep_for(500ms);
    afterKbs.push_back(ResidentKb(pid));
  }
  sampling = false;
  sampler.join();
  const long afterKb = afterKbs.back();
  RecordProperty("StartMb", static_cast<int>(startKb / Megabyte));
  RecordProperty("PeakMb", static_cast<int>(peakKb / Megabyte));
  RecordProperty("AfterMb", static_cast<int>(afterKb / Megabyte));

  EXPECT_EQ(reports, std::vector<std::string>(2, "Flash hex: 255 bytes sent, all echoed back"));
  ASSERT_TRUE(window.Running()) << "the program died";
  EXPECT_EQ(sim.Chip(), [&] {
    Bytes chip(image);
    chip.push_back(0xFF);
    return chip;
  }()) << "the last record wins";
  EXPECT_LE(peakKb, 100 * Megabyte) << "peak RSS " << peakKb / Megabyte << " MB";
  // 5 MB: less than the 7 MB of data one pass over the file decodes.
  for (const long kb : afterKbs)
    EXPECT_LE(kb, startKb + 5 * Megabyte) << "after a command: " << kb / Megabyte << " MB, after the small one " << startKb / Megabyte << " MB";
}

}  // namespace
