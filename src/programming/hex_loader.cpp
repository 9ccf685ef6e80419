#include "hex_loader.h"

#include <cstdio>
#include <string>
#include <vector>

#include "byte_hex.h"
#include "hex_record.h"
#include "input_file.h"
#include "load_error.h"

namespace {

// The memo keeps about a screenful; a record that begins beyond this starts a fresh page.
constexpr int DumpPageLines = 260;
// Bytes on a record's first dump line; the rest go on one line under it.
constexpr int BytesOnFirstLine = 16;
constexpr char CtrlZ = 0x1A;

[[noreturn]] void Refuse(const std::string& name, std::uint64_t line, const std::string& fault) {
  throw LoadError(name + ", line " + std::to_string(line) + ": " + fault);
}

// Splits the file into lines while it streams in: CR, LF and CRLF end a line, Ctrl-Z ends the
// input. No more than one record's worth of a line is ever held, so a huge line costs nothing.
class HexLineReader {
 public:
  explicit HexLineReader(ByteSource& file) : file_(file), buffer_(64 * 1024) {}

  // The next line without its line end and trailing blanks; false once the input has ended.
  bool Next(std::string& text) {
    if (ended_) return false;
    text.clear();
    std::string blanks;  // held back until something other than a blank follows them
    std::uint64_t column = 0;
    bool readAny = false;
    ++lineNumber_;
    for (;;) {
      if (pos_ == end_ && !Fill()) return readAny;
      const char c = buffer_[pos_++];
      if (afterCr_) {
        afterCr_ = false;
        if (c == '\n') continue;  // the second half of a CRLF
      }
      readAny = true;
      ++column;
      if (c == '\n') return true;
      if (c == '\r') {
        afterCr_ = true;
        return true;
      }
      if (c == CtrlZ) {
        ended_ = true;
        return true;
      }
      if (c == '\0') Refuse(file_.Name(), lineNumber_, "NUL byte at column " + std::to_string(column));
      if (c == ' ' || c == '\t') {
        // Blanks past the longest record are only counted: they are harmless unless text follows.
        if (column <= MaxHexRecordChars) blanks += c;
        continue;
      }
      if (column > MaxHexRecordChars)
        Refuse(
            file_.Name(), lineNumber_,
            "line is longer than any record can be (more than " + std::to_string(MaxHexRecordChars) + " characters)");
      text += blanks;
      blanks.clear();
      text += c;
    }
  }

  std::uint64_t LineNumber() const { return lineNumber_; }

 private:
  bool Fill() {
    pos_ = 0;
    end_ = file_.Read(buffer_.data(), buffer_.size());
    if (end_ == 0) ended_ = true;
    return end_ != 0;
  }

  ByteSource& file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool afterCr_ = false;
  bool ended_ = false;
  std::uint64_t lineNumber_ = 0;
};

// One line per record: its address field, then its bytes, from the 17th on a line beneath.
// The text is kept here so that each byte costs the Log one replacement and no read-back.
class HexDump {
 public:
  explicit HexDump(Log& log) : log_(log) {}

  void BeginRecord(std::uint16_t address) {
    if (log_.Count() > DumpPageLines) log_.Clear();
    text_ = AddressToHex(address) + " ";
    StartLine();
    bytes_ = 0;
  }

  void AddByte(std::uint8_t b) {
    if (++bytes_ == BytesOnFirstLine + 1) {
      text_ = "     ";
      StartLine();
    }
    text_ += ' ';
    text_ += ByteToHex(b);
    log_.SetLine(line_, text_);
  }

 private:
  void StartLine() {
    log_.AddLine(text_);
    line_ = log_.Count() - 1;
  }

  Log& log_;
  std::string text_;
  int line_ = -1;
  int bytes_ = 0;
};

std::uint16_t Word(const HexRecord& record) { return static_cast<std::uint16_t>(record.Data[0] << 8 | record.Data[1]); }

std::string Address8(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
  return text;
}

}  // namespace

std::uint8_t HexPairToByte(char high, char low) {
  return static_cast<std::uint8_t>(HexDigitValue(high) << 4 | HexDigitValue(low));
}

void LoadHexFile(ByteSource& input, Log& log, LoadedImage& image) {
  HexLineReader lines(input);
  HexDump dump(log);
  HexRecord record;
  std::uint32_t base = 0;  // set by extended address records, added to every data offset
  std::string text;

  while (lines.Next(text)) {
    if (text.empty()) continue;
    if (auto fault = ParseHexRecord(text, record)) Refuse(input.Name(), lines.LineNumber(), *fault);

    dump.BeginRecord(record.Address);
    if (record.Count == 0) return;  // the end record, or any record that carries nothing
    for (std::size_t k = 0; k < record.Count; ++k) {
      dump.AddByte(record.Data[k]);
      if (record.Type != HexRecordType::Data) continue;
      // The offset wraps within its 64 KiB window, as the format has always done.
      const std::uint32_t address = base + ((record.Address + k) & 0xFFFFu);
      if (!image.Store(address, record.Data[k]))
        Refuse(input.Name(), lines.LineNumber(),
               "address " + Address8(address) + " lies beyond the " + std::to_string(ImageSize) + "-byte image");
    }

    if (record.Type == HexRecordType::ExtendedSegmentAddress) base = std::uint32_t{Word(record)} << 4;
    if (record.Type == HexRecordType::ExtendedLinearAddress) base = std::uint32_t{Word(record)} << 16;
  }
}
