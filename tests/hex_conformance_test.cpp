// Files from real producers load to the same image srec_cat reads back from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hex_producers.h"
#include "programming/discard_log.h"
#include "programming/hex_loader.h"
#include "programming/input_file.h"
#include "programming/vector_log.h"
#include "test_support.h"

namespace {

using namespace hex_producers;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t BinarySize = 4321;  // a few KB, inside the 5001-byte image
constexpr std::uint32_t Seed = 20240611;

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// CR and LF each end a line and empty pieces are dropped, so CR LF counts as one end and blank
// lines vanish. CheckShape relies on this when it compares the number of lines with the number of
// CR and LF characters.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Address fields of the data records, in file order.
std::vector<unsigned> DataAddresses(const std::string& text) {
  // After the colon come two digits of count, four of address and two of type, so the type sits at
  // index 7 and the address at index 3. The address is the bare 16-bit field, without any extended
  // base.
  std::vector<unsigned> addresses;
  for (const auto& line : Lines(text))
    if (line.size() >= 9 && line.compare(7, 2, "00") == 0)
      addresses.push_back(std::stoul(line.substr(3, 4), nullptr, 16));
  return addresses;
}

// Reads the byte count at index 1 of the data records; a text without any gives 0.
std::size_t LongestDataRecord(const std::string& text) {
  std::size_t longest = 0;
  for (const auto& line : Lines(text))
    if (line.size() >= 9 && line.compare(7, 2, "00") == 0)
      longest = std::max<std::size_t>(longest, std::stoul(line.substr(1, 2), nullptr, 16));
  return longest;
}

// What the producer's file must look like for the case to test what it claims.
void CheckShape(const HexProducer& producer, const std::string& text) {
  EXPECT_EQ(LongestDataRecord(text), producer.LongestRecord);
  const auto cr = std::count(text.begin(), text.end(), '\r');
  const auto lf = std::count(text.begin(), text.end(), '\n');
  const auto lines = static_cast<long>(Lines(text).size());
  // Equal counts also mean that the last line is terminated and that there are no blank lines.
  switch (producer.End) {
    case LineEnd::Lf:
      EXPECT_TRUE(cr == 0 && lf == lines);
      break;
    case LineEnd::CrLf:
      EXPECT_TRUE(cr == lines && lf == lines);
      break;
    case LineEnd::Cr:
      EXPECT_TRUE(cr == lines && lf == 0);
      break;
  }
  switch (producer.Maker) {
    case Tool::SrecCat:
      EXPECT_EQ(text.rfind(":02000004", 0), 0u) << "srec_cat should lead with an extended linear address record";
      break;
    case Tool::Objcopy:
      EXPECT_NE(text.find(":00000001FF"), std::string::npos);
      break;
    case Tool::Sdcc: {
      const auto addresses = DataAddresses(text);
      // A handful of records is needed for their order to mean anything. Out-of-order records test
      // that the loader places bytes by address and not by position in the file.
      EXPECT_GT(addresses.size(), 3u);
      EXPECT_FALSE(std::is_sorted(addresses.begin(), addresses.end()))
          << "sdcc's records should come out of address order";
      break;
    }
  }
}

class HexConformance : public testing::TestWithParam<HexProducer> {};

TEST_P(HexConformance, LoadsTheImageSrecCatReadsBack) {
  const HexProducer& producer = GetParam();
  TempDir dir;
  const Bytes source = SeededBinary(BinarySize, Seed);
  const auto hex = Produce(producer, dir.Path(), source);
  const std::string hexText = Text(ReadAll(hex));
  CheckShape(producer, hexText);

  const Bytes raw = SrecCatIntelToBinary(hex, dir.Path() / "raw.bin");
  // An empty reference would match anything, and one larger than the image would make the
  // comparison below read past the end of image.Bytes.
  ASSERT_FALSE(raw.empty());
  ASSERT_LE(raw.size(), ImageSize);

  // Read with the dump and without it: the image is the same either way.
  VectorLog log;
  log.AddLine("");
  DiscardLog unread;
  for (Log* dump : {static_cast<Log*>(&log), static_cast<Log*>(&unread)}) {
    LoadedImage image;
    InputFile file(hex);
    LoadHexFile(file, *dump, image);
    // The raw file covers the addresses from 0 up to the highest one, so its size is that address
    // plus one. Gaps are compared too.
    ASSERT_EQ(image.HighestAddress + 1u, raw.size());
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), image.Bytes.begin()));
  }
  // One line was added before loading, so a count above 1 shows that the dump was written.
  EXPECT_GT(log.Count(), 1);
  // Where the producer converted the seeded binary, the bytes are also compared with that source,
  // so a fault shared by srec_cat and the loader would show. For the others srec_cat's reading is
  // the sole reference.
  if (ConvertsABinary(producer)) {
    EXPECT_EQ(raw, source);
  }
}

INSTANTIATE_TEST_SUITE_P(Producers, HexConformance, testing::ValuesIn(HexProducers()),
                         [](const testing::TestParamInfo<HexProducer>& info) { return std::string(info.param.Name); });

}  // namespace
