// Files from real producers load to the same image srec_cat reads back from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "hex_producers.h"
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
  std::vector<unsigned> addresses;
  for (const auto& line : Lines(text))
    if (line.size() >= 9 && line.compare(7, 2, "00") == 0)
      addresses.push_back(std::stoul(line.substr(3, 4), nullptr, 16));
  return addresses;
}

std::size_t LongestDataRecord(const std::string& text) {
  std::size_t longest = 0;
  for (const auto& line : Lines(text))
    if (line.size() >= 9 && line.compare(7, 2, "00") == 0)
      longest = std::max<std::size_t>(longest, std::stoul(line.substr(1, 2), nullptr, 16));
  return longest;
}

struct Produced {
  std::filesystem::path Hex;
  Bytes Source;  // the binary it was made from; empty when the producer compiled a program
};

struct ProducerCase {
  const char* name;
  std::function<Produced(const TempDir& dir)> produce;
  // What this producer's file must look like for the case to test what it claims.
  std::function<void(const std::string& hexText)> checkShape;
};

void PrintTo(const ProducerCase& c, std::ostream* os) { *os << c.name; }

std::string PrintProducer(const testing::TestParamInfo<ProducerCase>& info) { return info.param.name; }

Produced FromBinary(const TempDir& dir,
                    const std::function<void(const std::filesystem::path&, const std::filesystem::path&)>& convert) {
  Produced produced{dir.Path() / "out.hex", SeededBinary(BinarySize, Seed)};
  const auto bin = dir.Write("in.bin", produced.Source);
  convert(bin, produced.Hex);
  return produced;
}

ProducerCase SrecCat(const char* name, int blockSize, LineEnd lineEnd) {
  return {name,
          [=](const TempDir& dir) {
            return FromBinary(
                dir, [=](const auto& bin, const auto& hex) { SrecCatBinaryToIntel(bin, hex, blockSize, lineEnd); });
          },
          [=](const std::string& text) {
            EXPECT_EQ(text.rfind(":02000004", 0), 0u) << "srec_cat should lead with an extended linear address record";
            EXPECT_EQ(LongestDataRecord(text), static_cast<std::size_t>(blockSize));
            const auto cr = std::count(text.begin(), text.end(), '\r');
            const auto lf = std::count(text.begin(), text.end(), '\n');
            const auto lines = static_cast<long>(Lines(text).size());
            switch (lineEnd) {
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
          }};
}

class HexConformance : public testing::TestWithParam<ProducerCase> {};

TEST_P(HexConformance, LoadsTheImageSrecCatReadsBack) {
  const auto& c = GetParam();
  TempDir dir;
  const Produced produced = c.produce(dir);
  const std::string hexText = Text(ReadAll(produced.Hex));
  c.checkShape(hexText);

  // srec_cat does not read the CR-only files it writes; its read-back gets a copy with LF.
  std::filesystem::path readable = produced.Hex;
  if (hexText.find('\n') == std::string::npos) {
    std::string lf = hexText;
    std::replace(lf.begin(), lf.end(), '\r', '\n');
    readable = dir.Write("lf.hex", lf);
  }
  const Bytes raw = SrecCatIntelToBinary(readable, dir.Path() / "raw.bin");
  ASSERT_FALSE(raw.empty());
  ASSERT_LE(raw.size(), ImageSize);

  VectorLog log;
  log.AddLine("");
  LoadedImage image;
  InputFile file(produced.Hex);
  LoadHexFile(file, log, image);

  ASSERT_EQ(image.HighestAddress + 1u, raw.size());
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), image.Bytes.begin()));
  if (!produced.Source.empty()) {
    EXPECT_EQ(raw, produced.Source);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Producers, HexConformance,
    testing::Values(SrecCat("SrecCat16Lf", 16, LineEnd::Lf), SrecCat("SrecCat32Lf", 32, LineEnd::Lf),
                    SrecCat("SrecCat255Lf", 255, LineEnd::Lf), SrecCat("SrecCat16CrLf", 16, LineEnd::CrLf),
                    SrecCat("SrecCat32CrLf", 32, LineEnd::CrLf), SrecCat("SrecCat255CrLf", 255, LineEnd::CrLf),
                    SrecCat("SrecCat32Cr", 32, LineEnd::Cr),
                    ProducerCase{"Objcopy", [](const TempDir& dir) { return FromBinary(dir, ObjcopyBinaryToIntel); },
                                 [](const std::string& text) {
                                   // objcopy writes 16-byte records, each ended by CRLF.
                                   EXPECT_EQ(LongestDataRecord(text), 16u);
                                   EXPECT_NE(text.find(":00000001FF"), std::string::npos);
                                 }},
                    ProducerCase{"Sdcc8051",
                                 [](const TempDir& dir) {
                                   return Produced{SdccCompile8051(dir.Path()), {}};
                                 },
                                 [](const std::string& text) {
                                   const auto addresses = DataAddresses(text);
                                   EXPECT_GT(addresses.size(), 3u);
                                   EXPECT_FALSE(std::is_sorted(addresses.begin(), addresses.end()))
                                       << "sdcc's records should come out of address order";
                                 }}),
    PrintProducer);

}  // namespace
