/*
 * Feeds HEX text to LoadHexFile and checks the image, the dump in the Log and the wording of
 * refusals. Load writes the text to a temporary file and reads it twice, with and without a
 * readable Log, so a test that goes through it also checks that the dump has no influence on the
 * result. RefusalOf turns the exception into text that the table of refused files can compare.
 * Load puts one empty line into the Log first, so the dump starts at index 1 unless the Log was
 * cleared on the way.
 */
#include "programming/hex_loader.h"
#include "programming/input_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "programming/byte_hex.h"
#include "programming/load_error.h"
#include "programming/vector_log.h"
#include "test_support.h"
#include "unread_log.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One record with its checksum, upper case, no line end.
std::string Rec(std::uint16_t address, std::uint8_t type, const Bytes& data) {
  // The fields in file order: byte count, address high byte first, type, then data. The count is a
  // single byte, so data can hold at most 255 bytes.
  Bytes fields{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
               static_cast<std::uint8_t>(address & 0xFF), type};
  fields.insert(fields.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (auto b : fields) sum += b;
  // The checksum brings the sum of all bytes to 0 modulo 256. For 02 00 30 at address 0 the sum is
  // 0x03 + 0x02 + 0x30 = 0x35, and 0x100 - 0x35 = 0xCB. A sum whose low byte is 0 gives 0x100,
  // which the cast turns into 0.
  fields.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
  std::string text = ":";
  for (auto b : fields) text += ByteToHex(b);
  return text;
}

// Consecutive values that wrap after 0xFF, so each byte in a dump line tells its place in the
// record.
Bytes Counting(std::size_t n, std::uint8_t first = 0) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// Puts one blank before each byte, so the head must bring the rest of the spacing: "0200 " gives
// two blanks after the address, and five blanks give the six-column indent of a continuation line.
std::string DumpLine(std::string head, const Bytes& bytes, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) head += " " + ByteToHex(bytes[i]);
  return head;
}

const std::string End = ":00000001FF";

struct HexLoad {
  VectorLog log;
  LoadedImage image;
};

// Loads content as the flashing sequence does: into a Log that holds one empty line. Every file
// is also loaded into a Log nobody reads, which must get no line and change nothing else: the
// same image, or the same refusal.
std::unique_ptr<HexLoad> Load(std::string_view content, const std::string& name = "test.hex") {
  TempDir dir;
  const auto path = dir.Write(name, content);
  UnreadLog unread;
  LoadedImage unreadImage;
  std::string unreadRefusal;
  // A refusal is kept and not passed on here, so that the second load still runs and the two
  // outcomes can be compared.
  try {
    InputFile file(path);
    LoadHexFile(file, unread, unreadImage);
  } catch (const LoadError& e) {
    unreadRefusal = e.what();
  }
  EXPECT_EQ(unread.Writes, 0) << "a dump was written to a Log nobody reads";

  auto load = std::make_unique<HexLoad>();
  load->log.AddLine("");
  try {
    InputFile file(path);
    LoadHexFile(file, load->log, load->image);
  } catch (const LoadError& e) {
    EXPECT_EQ(unreadRefusal, e.what()) << "refused otherwise without a dump";
    // The caller still gets the refusal, which RefusalOf relies on. Passing this handler without a
    // throw means the file was accepted, so the next check wants no refusal from the first load
    // either.
    throw;
  }
  EXPECT_EQ(unreadRefusal, "") << "refused only without a dump";
  EXPECT_EQ(unreadImage.Bytes, load->image.Bytes);
  EXPECT_EQ(unreadImage.HighestAddress, load->image.HighestAddress);
  EXPECT_EQ(unreadImage.StoredCount, load->image.StoredCount);
  EXPECT_EQ(unreadImage.EndRecordMissing, load->image.EndRecordMissing);
  return load;
}

std::string RefusalOf(std::string_view content, const std::string& name = "test.hex") {
  try {
    Load(content, name);
  } catch (const LoadError& e) {
    return e.what();
  }
  // Differs from all the expected messages, so a file accepted by mistake shows up plainly in the
  // failed comparison.
  return "(accepted)";
}

TEST(HexLoader, WorkedExampleStoresAndDumps) {
  const auto load = Load(":03000000020030CB\n:00000001FF\n");
  EXPECT_EQ(load->image.Bytes[0], 0x02);
  EXPECT_EQ(load->image.Bytes[1], 0x00);
  EXPECT_EQ(load->image.Bytes[2], 0x30);
  EXPECT_EQ(load->image.HighestAddress, 2);
  EXPECT_EQ(load->image.StoredCount, 3u);
  // The first line is the empty one Load added. The last is the end record: its address field and
  // one blank, with no bytes after it.
  EXPECT_EQ(load->log.Lines, (std::vector<std::string>{"", "0000  02 00 30", "0000 "}));
}

// Accepted files: where each byte lands. Placements are listed in file order; later ones win.
struct Placement {
  std::uint32_t address;
  Bytes bytes;
};

struct AcceptedCase {
  const char* name;
  std::string content;
  std::vector<Placement> placements;
};

// Makes the test framework print a case by its name instead of dumping the bytes of the struct.
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

std::string PrintAccepted(const testing::TestParamInfo<AcceptedCase>& info) { return info.param.name; }

class HexAccepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(HexAccepted, StoresEveryByteAtItsAddress) {
  const auto& c = GetParam();
  // Starts at all zeros, so the comparison below also proves that addresses no record names stay
  // 0.
  ImageBytes expected{};
  std::uint32_t highest = 0;
  std::size_t stores = 0;
  for (const auto& p : c.placements)
    for (std::size_t i = 0; i < p.bytes.size(); ++i) {
      expected[p.address + i] = p.bytes[i];
      highest = std::max<std::uint32_t>(highest, static_cast<std::uint32_t>(p.address + i));
      // Counts writes, not distinct addresses. In LaterRecordWinsAndOrderIsFree the records hold
      // 4, 1 and 1 bytes, so the count is 6 although address 0x102 is written twice and only five
      // addresses are filled.
      ++stores;
    }

  const auto load = Load(c.content);
  // ASSERT stops at the first difference, which keeps one misplaced record from printing thousands
  // of failures.
  for (std::size_t a = 0; a < ImageSize; ++a) ASSERT_EQ(load->image.Bytes[a], expected[a]) << "address " << a;
  EXPECT_EQ(load->image.HighestAddress, highest);
  EXPECT_EQ(load->image.StoredCount, stores);
}

const std::string R0 = ":03000000020030CB";           // 02 00 30 at 0
const std::string R1 = Rec(0x0010, 0, {0xAB, 0xCD});  // at 0x10

// The extended cases show how a base is applied. A segment base of 0x0010 is multiplied by
// sixteen, so offset 0x0005 lands at 0x105. A later linear record replaces the segment base
// instead of adding to it: offset 0x0001 goes to 0x201 under segment 0x0020, then to 0x001 under
// linear base 0. The last case stores two bytes at 0x1387 and 0x1388; 0x1388 is 5000, the final
// address of a 5001-byte image. Ctrl-Z is accepted where blanks, line ends or further Ctrl-Z
// characters are all that follow.
INSTANTIATE_TEST_SUITE_P(
    Rules, HexAccepted,
    testing::Values(
        AcceptedCase{"LfLineEnds", R0 + "\n" + R1 + "\n" + End + "\n", {{0, {2, 0, 0x30}}, {0x10, {0xAB, 0xCD}}}},
        AcceptedCase{"CrLineEnds", R0 + "\r" + R1 + "\r" + End + "\r", {{0, {2, 0, 0x30}}, {0x10, {0xAB, 0xCD}}}},
        AcceptedCase{
            "CrLfLineEnds", R0 + "\r\n" + R1 + "\r\n" + End + "\r\n", {{0, {2, 0, 0x30}}, {0x10, {0xAB, 0xCD}}}},
        AcceptedCase{"MixedLineEnds",
                     R0 + "\r" + R1 + "\r\n" + Rec(0x20, 0, {7}) + "\n" + End,
                     {{0, {2, 0, 0x30}}, {0x10, {0xAB, 0xCD}}, {0x20, {7}}}},
        AcceptedCase{"LowerCase",
                     ":03000000020030cb\n:02001000abcd76\n:00000001ff\n",
                     {{0, {2, 0, 0x30}}, {0x10, {0xAB, 0xCD}}}},
        AcceptedCase{"BlankLinesAndTrailingBlanks",
                     "\n  \n\t\n" + R0 + " \t \n\r\n" + R1 + "\t\n   \n" + End,
                     {{0, {2, 0, 0x30}}, {0x10, {0xAB, 0xCD}}}},
        AcceptedCase{"CtrlZAtTheEnd", R0 + "\n" + End + "\x1A", {{0, {2, 0, 0x30}}}},
        AcceptedCase{"CtrlZEndsTheLastLine", R0 + "\x1A", {{0, {2, 0, 0x30}}}},
        AcceptedCase{"OnlyBlanksAfterCtrlZ", R0 + "\r\n\x1A \t\r\n\n\x1A\x1A", {{0, {2, 0, 0x30}}}},
        AcceptedCase{"NoEndRecordNoLineEnd", R0 + "\n" + R1, {{0, {2, 0, 0x30}}, {0x10, {0xAB, 0xCD}}}},
        AcceptedCase{
            "NothingIsReadAfterTheEndRecord", R0 + "\n" + End + "\n" + R1 + "\nnot hex at all\n", {{0, {2, 0, 0x30}}}},
        AcceptedCase{"EmptyDataRecordIsSkipped", R0 + "\n:00001000F0\n" + R1 + "\n" + End,
                     {{0, {2, 0, 0x30}}, {0x10, {0xAB, 0xCD}}}},
        AcceptedCase{"LaterRecordWinsAndOrderIsFree",
                     Rec(0x100, 0, {1, 2, 3, 4}) + "\n" + Rec(0x10, 0, {9}) + "\n" + Rec(0x102, 0, {0xEE}) + "\n" + End,
                     {{0x100, {1, 2, 3, 4}}, {0x10, {9}}, {0x102, {0xEE}}}},
        AcceptedCase{"ExtendedSegmentBaseIsTimesSixteen",
                     Rec(0, 2, {0x00, 0x10}) + "\n" + Rec(0x0005, 0, {0xAA, 0xBB}) + "\n" + End,
                     {{0x105, {0xAA, 0xBB}}}},
        AcceptedCase{"ExtendedLinearZeroBase",
                     Rec(0, 4, {0x00, 0x00}) + "\n" + Rec(0x1380, 0, {0x11, 0x22}) + "\n" + End,
                     {{0x1380, {0x11, 0x22}}}},
        AcceptedCase{"LinearRecordReplacesSegmentBase",
                     Rec(0, 2, {0x00, 0x20}) + "\n" + Rec(0x0001, 0, {0x31}) + "\n" + Rec(0, 4, {0, 0}) + "\n" +
                         Rec(0x0001, 0, {0x41}) + "\n" + End,
                     {{0x201, {0x31}}, {0x001, {0x41}}}},
        AcceptedCase{"StartAddressRecordsStoreNothing",
                     Rec(0, 3, {0x00, 0x00, 0x00, 0x10}) + "\n" + Rec(0, 5, {0x00, 0x00, 0x00, 0x20}) + "\n" +
                         Rec(0x0030, 0, {0x55}) + "\n" + End,
                     {{0x30, {0x55}}}},
        AcceptedCase{"LastAddressOfTheImage", Rec(0x1387, 0, {0xA1, 0xA2}) + "\n" + End, {{0x1387, {0xA1, 0xA2}}}}),
    PrintAccepted);

// Refused files: the whole message.
struct RefusedCase {
  // The name labels the test, while file is the name given to the temporary file and expected at
  // the start of the message.
  const char* name;
  std::string content;
  std::string message;
  std::string file = "test.hex";
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::string PrintRefused(const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; }

class HexRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(HexRefused, NamesFileLineAndFault) {
  const auto& c = GetParam();
  // The whole text is compared, so changing a message in the loader means changing it here as
  // well.
  EXPECT_EQ(RefusalOf(c.content, c.file), c.message);
}

// A colon and a megabyte of digits without a line end, to show that the length limit is applied to
// a line that never finishes properly.
const std::string TooLong = ":" + std::string(1 << 20, '0');

// Columns count from 1 with the colon included, so a Ctrl-Z after a whole 17-character record is
// at column 18. A record needs 1 + 2 * (5 + n) characters for n data bytes: 17 for three, and 521
// for 255, the longest there is. ByteJustBeyondTheImage fits its first byte at 0x1388 and is
// refused for the second, at 0x1389. In BaseStaysForLaterRecords segment 0x0100 gives base 0x1000,
// which still applies two records later: 0x1000 + 0x0F00 = 0x1F00. CR LF counts as one line end, a
// lone CR or LF as one each.
INSTANTIATE_TEST_SUITE_P(
    Rules, HexRefused,
    testing::Values(RefusedCase{"NoColon", "03000000020030CB\n",
                                "test.hex, line 1: record does not start with ':' (found '0')"},
                    RefusedCase{"BlankBeforeColon", R0 + "\n " + R0 + "\n",
                                "test.hex, line 2: record does not start with ':' (found 0x20)"},
                    RefusedCase{"BadDigitPrintable", R0 + "\n:0300030002G030CB\n",
                                "test.hex, line 2: character 'G' at column 12 is not a hex digit"},
                    RefusedCase{"BadDigitInCount", ":x3000000020030CB\n",
                                "test.hex, line 1: character 'x' at column 2 is not a hex digit"},
                    RefusedCase{"BadDigitControl",
                                ":03000000\x01"
                                "20030CB\n",
                                "test.hex, line 1: character 0x01 at column 10 is not a hex digit"},
                    RefusedCase{"BadDigitHighByte",
                                ":03000000\xE9"
                                "20030CB\n",
                                "test.hex, line 1: character 0xE9 at column 10 is not a hex digit"},
                    RefusedCase{"BlankInsideRecord", ":030000 00020030CB\n",
                                "test.hex, line 1: character 0x20 at column 8 is not a hex digit"},
                    RefusedCase{"ColonOnly", ":\n", "test.hex, line 1: record ends before its byte count"},
                    RefusedCase{"ShorterThanCount", ":0300000002003\n",
                                "test.hex, line 1: record is shorter than its byte count says (3 data bytes need 17 "
                                "characters, found 14)"},
                    RefusedCase{"CharactersAfterChecksum", ":03000000020030CBFF\n",
                                "test.hex, line 1: characters after the checksum, from column 18"},
                    RefusedCase{"TextAfterChecksum", ":00000001FF x\n",
                                "test.hex, line 1: characters after the checksum, from column 12"},
                    RefusedCase{"ChecksumMismatch", R0 + "\n" + R0 + "\n:03000000020030CA\n",
                                "blink.hex, line 3: checksum mismatch (record says 0xCA, computed 0xCB)", "blink.hex"},
                    RefusedCase{"UnknownType", ":00000006FA\n", "test.hex, line 1: unknown record type 0x06"},
                    RefusedCase{"SegmentNeedsTwo", ":0100000200FD\n",
                                "test.hex, line 1: record type 0x02 needs a byte count of 2, not 1"},
                    RefusedCase{"LinearNeedsTwo", ":03000004000000F9\n",
                                "test.hex, line 1: record type 0x04 needs a byte count of 2, not 3"},
                    RefusedCase{"StartSegmentNeedsFour", ":020000030000FB\n",
                                "test.hex, line 1: record type 0x03 needs a byte count of 4, not 2"},
                    RefusedCase{"StartLinearNeedsFour", ":020000050000F9\n",
                                "test.hex, line 1: record type 0x05 needs a byte count of 4, not 2"},
                    RefusedCase{"EndNeedsZero", ":01000001AA54\n",
                                "test.hex, line 1: record type 0x01 needs a byte count of 0, not 1"},
                    RefusedCase{"NulByte", R0 + "\n:0300" + std::string(1, '\0') + "00020030CB\n",
                                "test.hex, line 2: NUL byte at column 6"},
                    RefusedCase{"NulByteInBlankLine", R0 + "\n  " + std::string(1, '\0') + "\n" + End,
                                "test.hex, line 2: NUL byte at column 3"},
                    RefusedCase{"EveryLineEndCounts", "\r\n\r\r\n\n" + R0 + "\r\n\n:03000000020030CA\n",
                                "test.hex, line 7: checksum mismatch (record says 0xCA, computed 0xCB)"},
                    RefusedCase{"RecordsAfterCtrlZ", R0 + "\n\x1A\n\n" + R1 + "\n",
                                "test.hex, line 4: data after the end-of-file mark (Ctrl-Z on line 2)"},
                    RefusedCase{"RecordAfterCtrlZOnItsLine", R0 + "\n\x1A" + R1 + "\n",
                                "test.hex, line 2: data after the end-of-file mark"},
                    RefusedCase{"GarbageAfterCtrlZ", R0 + "\x1A" + "garbage",
                                "test.hex, line 1: Ctrl-Z (the end-of-file mark) inside a record, at column 18"},
                    RefusedCase{"CtrlZInsideARecord", ":0300\x1A" "00020030CB\n",
                                "test.hex, line 1: Ctrl-Z (the end-of-file mark) inside a record, at column 6"},
                    RefusedCase{"ByteOrderMark", "\xEF\xBB\xBF" + R0 + "\n" + End,
                                "test.hex, line 1: the file starts with a UTF-8 byte-order mark (EF BB BF); HEX files "
                                "are plain ASCII, save it without one"},
                    RefusedCase{"HugeLine", TooLong,
                                "test.hex, line 1: line is longer than any record can be (more than 521 characters)"},
                    RefusedCase{"OneCharacterTooLong", Rec(0, 0, Bytes(255, 0x5A)) + "0\n",
                                "test.hex, line 1: line is longer than any record can be (more than 521 characters)"},
                    RefusedCase{"ByteJustBeyondTheImage", Rec(0x1388, 0, {0xAA, 0xBB}) + "\n",
                                "test.hex, line 1: address 0x00001389 lies beyond the 5001-byte image"},
                    RefusedCase{"LinearBase", Rec(0, 4, {0x08, 0x00}) + "\n" + Rec(0, 0, {1}) + "\n",
                                "app.hex, line 2: address 0x08000000 lies beyond the 5001-byte image", "app.hex"},
                    RefusedCase{"SegmentBase", Rec(0, 2, {0x10, 0x00}) + "\n" + Rec(0x0004, 0, {1}) + "\n",
                                "test.hex, line 2: address 0x00010004 lies beyond the 5001-byte image"},
                    RefusedCase{"BaseStaysForLaterRecords",
                                Rec(0, 2, {0x01, 0x00}) + "\n" + Rec(0, 0, {1}) + "\n" + Rec(0x0F00, 0, {1}) + "\n",
                                "test.hex, line 3: address 0x00001F00 lies beyond the 5001-byte image"}),
    PrintRefused);

TEST(HexLoader, SaysWhetherTheFileEndedWithItsEndRecord) {
  // A missing end record does not refuse the file; it is only reported through the flag. Ctrl-Z
  // ends the reading but does not stand in for the record, and neither does a data record with a
  // count of 0, because the type decides.
  const struct {
    const char* name;
    std::string content;
    bool missing;
  } cases[] = {
      {"end record", R0 + "\n" + End + "\n", false},
      {"end record, then Ctrl-Z", R0 + "\n" + End + "\x1A", false},
      {"cut at a line end", R0 + "\n" + R1 + "\n", true},
      {"cut mid-line", R0 + "\n" + R1, true},
      {"Ctrl-Z without an end record", R0 + "\n\x1A", true},
      {"an empty data record is no end record", R0 + "\n:00001000F0\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(c.content)->image.EndRecordMissing, c.missing) << c.name;
}

TEST(HexLoader, ReadsFromMemoryAsFromAFile) {
  const std::string content = R0 + "\r\n" + R1 + "\r\n" + End + "\r\n";
  MemorySource source("memory.hex", content);
  VectorLog log;
  // Load starts its Log with an empty line, so this one needs the same line or the two dumps would
  // differ by one.
  log.AddLine("");
  LoadedImage image;
  LoadHexFile(source, log, image);
  const auto fromFile = Load(content);
  EXPECT_EQ(image.Bytes, fromFile->image.Bytes);
  EXPECT_EQ(log.Lines, fromFile->log.Lines);
}

TEST(HexLoader, BlanksAfterALongestRecordAreHarmless) {
  // A 255-byte record fills the longest line there can be; a megabyte of blanks after it is
  // neither kept nor refused.
  const Bytes data = Counting(255);
  // The record already has 521 characters, the most allowed. One more digit is refused, as the
  // case OneCharacterTooLong shows, but blanks and tabs at the end do not count towards the limit.
  const auto load = Load(Rec(0, 0, data) + std::string(1 << 20, ' ') + "\t\n" + End);
  EXPECT_EQ(load->image.HighestAddress, 254);
  for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(load->image.Bytes[i], data[i]);
}

TEST(HexDump, BytesFromTheSeventeenthOnGoOnOneLineBeneath) {
  // Twenty bytes split into sixteen and four. The second line is indented by six columns, the
  // width of the address and its two blanks, so its bytes stand under those of the first.
  const auto load = Load(Rec(0x0120, 0, Counting(20)) + "\n" + End);
  EXPECT_EQ(load->log.Lines, (std::vector<std::string>{
                                 "",
                                 "0120  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
                                 "      10 11 12 13",
                                 "0000 ",
                             }));
}

TEST(HexDump, LongRecordsKeepEveryByteAfterTheSixteenthOnOneLine) {
  // 17 is the smallest count that needs a second line, and 255 the largest possible. 40 would take
  // three lines if the dump broke after each sixteen bytes, so it shows that the second line takes
  // all the rest.
  for (std::size_t n : {17u, 40u, 255u}) {
    const Bytes data = Counting(n, 0x80);
    const auto load = Load(Rec(0x0200, 0, data) + "\n" + End);
    // The empty first line, two lines for the record and one for the end record.
    ASSERT_EQ(load->log.Count(), 4) << n << " bytes";
    EXPECT_EQ(load->log.Lines[1], DumpLine("0200 ", data, 0, 16)) << n << " bytes";
    EXPECT_EQ(load->log.Lines[2], DumpLine("     ", data, 16, n)) << n << " bytes";
  }
}

TEST(HexDump, EveryRecordTypeShowsItsAddressFieldAndBytes) {
  // Blank lines leave no trace in the dump. The address shown is the field as written in the
  // record, even for types that do not use it: 1234 for the segment record and 0010 for the end
  // record.
  const auto load = Load("\n" + Rec(0, 4, {0x00, 0x00}) + "\n\n" + Rec(0x1234, 2, {0x00, 0x00}) + "\n" +
                         Rec(0, 3, {0x00, 0x00, 0x01, 0x00}) + "\n" + Rec(0, 5, {0x00, 0x00, 0x00, 0x00}) + "\n" +
                         Rec(0x00AB, 0, {0x5A}) + "\n" + Rec(0x0010, 1, {}));
  EXPECT_EQ(load->log.Lines, (std::vector<std::string>{
                                 "",
                                 "0000  00 00",
                                 "1234  00 00",
                                 "0000  00 00 01 00",
                                 "0000  00 00 00 00",
                                 "00AB  5A",
                                 "0010 ",
                             }));
}

TEST(HexDump, AnEmptyDataRecordKeepsItsAddressLine) {
  // The empty record is dumped just like an end record, as an address and a blank, yet loading
  // goes on and the next record at the same address follows it.
  const auto load = Load(R0 + "\n:00001000F0\n" + R1 + "\n" + End);
  EXPECT_EQ(load->log.Lines, (std::vector<std::string>{"", "0000  02 00 30", "0010 ", "0010  AB CD", "0000 "}));
}

TEST(HexDump, ClearsOnlyWhenARecordBeginsPastLine260) {
  // The Log starts with one line; record r (from 1) begins with r lines in it. Record 260 is
  // long: it begins at exactly 260 lines, so it stays, and its continuation takes the Log to
  // 262 lines without clearing it. Record 261 then begins on a fresh Log.
  std::string content;
  // Record 260 gets twenty bytes so that it needs two lines; the others have a single byte, the
  // low byte of their number, and need one.
  for (std::uint16_t r = 1; r <= 300; ++r)
    content += Rec(r, 0, r == 260 ? Counting(20) : Bytes{static_cast<std::uint8_t>(r)}) + "\n";
  content += End + "\n";
  const auto load = Load(content);

  // Records 261 to 300 make forty lines, and the end record adds one. The empty line from Load
  // went with the clear.
  ASSERT_EQ(load->log.Count(), 41);
  // Record 261 is the first on the cleared Log, at index 0. It reads "0105  05": its address 261
  // is 0x0105, and its data byte is the low byte of that.
  for (std::uint16_t r = 261; r <= 300; ++r)
    EXPECT_EQ(load->log.Lines[r - 261], AddressToHex(r) + "  " + ByteToHex(static_cast<std::uint8_t>(r)));
  EXPECT_EQ(load->log.Lines[40], "0000 ");
}

TEST(HexDump, LongRecordPastLine260IsNotSplitByTheClear) {
  // 260 one-byte records; the long 261st finds 261 lines, clears, and its continuation follows
  // it on the fresh page.
  std::string content;
  // With the empty first line these make 261 lines, one more than a record may find without
  // clearing the Log.
  for (std::uint16_t r = 1; r <= 260; ++r) content += Rec(r, 0, {0x01}) + "\n";
  const Bytes data = Counting(30);
  content += Rec(0x0400, 0, data) + "\n" + End + "\n";
  const auto load = Load(content);
  // Both lines of the long record are there, sixteen bytes and fourteen, so the Log was cleared
  // before its first line and not between the two.
  EXPECT_EQ(load->log.Lines, (std::vector<std::string>{
                                 DumpLine("0400 ", data, 0, 16),
                                 DumpLine("     ", data, 16, 30),
                                 "0000 ",
                             }));
}

}  // namespace
