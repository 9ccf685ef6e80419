#include "hex_loader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "byte_hex.h"
#include "hex_record.h"
#include "load_error.h"

namespace {

// Bytes on a record's first dump line; the rest go on one line under it.
constexpr std::size_t BytesOnFirstLine = 16;
constexpr char CtrlZ = 0x1A;
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// "<file>, line <n>: <fault>": a refusal as the user reads it.
std::string Refusal(const std::string& name, std::uint64_t line, const std::string& fault) {
  return name + ", line " + std::to_string(line) + ": " + fault;
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// How many characters from the start of [from, to) are neither a line end, Ctrl-Z, NUL nor a
// blank: one table look-up a character. Not inlined, so that the fuzzer's coverage can leave it out.
[[gnu::noinline]] std::size_t PlainRun(const char* from, const char* to) {
  static constexpr auto plain = [] {
    std::array<bool, 256> table{};
    for (int code = 0; code < 256; ++code) {
      const auto c = static_cast<char>(code);
      table[code] = c != '\n' && c != '\r' && c != CtrlZ && c != '\0' && !IsBlank(c);
    }
    return table;
  }();
  const char* at = from;
  while (at != to && plain[static_cast<unsigned char>(*at)]) ++at;
  return static_cast<std::size_t>(at - from);
}

// Splits the file into lines while it streams in: CR, LF and CRLF end a line. Ctrl-Z, the old
// end-of-file mark, ends the input; only blanks and line ends may follow it. No more than one
// record's worth of a line is ever held, so a huge line costs nothing. A fault in the text ends
// the lines and is kept as the refusal.
class HexLineReader {
 public:
  explicit HexLineReader(ByteSource& file) : file_(file), buffer_(new char[BufferSize]) {}

  // The next line without its line end and trailing blanks; false once the input has ended or
  // a fault was found.
  bool Next(std::string& text) {
    if (fault_) return false;
    if (ctrlZLine_ != 0) {
      ExpectNothingAfterCtrlZ();
      return false;
    }
    text.clear();
    blanks_.clear();  // held back until something other than a blank follows them
    std::uint64_t column = 0;
    bool readAny = false;
    ++lineNumber_;
    for (;;) {
      if (pos_ == end_ && !Refill()) return readAny;
      if (afterCr_) {
        afterCr_ = false;
        if (buffer_[pos_] == '\n') {  // the second half of a CRLF
          Take(1);
          continue;
        }
      }
      // A run of plain characters, taken at once: most of a record is one run.
      const std::size_t run = PlainRun(buffer_.get() + pos_, buffer_.get() + end_);
      if (run > 0) {
        readAny = true;
        if (!AppendRun(text, column, run)) return false;
        continue;
      }
      const char c = buffer_[pos_];
      Take(1);
      readAny = true;
      ++column;
      if (c == '\n') return true;
      if (c == '\r') {
        afterCr_ = true;
        return true;
      }
      if (c == CtrlZ) return EndAtCtrlZ(!text.empty(), column);
      if (c == '\0') return Refuse(lineNumber_, "NUL byte at column " + std::to_string(column));
      // A blank; those past the longest record are only counted: harmless unless text follows.
      if (column <= MaxHexRecordChars) blanks_ += c;
    }
  }

  // Why the lines ended early, as the refusal of the file.
  const std::optional<std::string>& Fault() const { return fault_; }
  std::uint64_t LineNumber() const { return lineNumber_; }
  std::uint64_t BytesRead() const { return consumed_; }

 private:
  // The next run of plain characters in the buffer, after the blanks held back before them; false
  // on a fault.
  bool AppendRun(std::string& text, std::uint64_t& column, std::size_t run) {
    const std::uint64_t room = column < MaxHexRecordChars ? MaxHexRecordChars - column : 0;
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(run, room));
    if (kept > 0) {
      text += blanks_;
      blanks_.clear();
      text.append(buffer_.get() + pos_, kept);
      if (lineNumber_ == 1 && text.compare(0, Utf8Bom.size(), Utf8Bom) == 0)
        return Refuse(
            1, "the file starts with a UTF-8 byte-order mark (EF BB BF); HEX files are plain ASCII, save it without one");
    }
    if (kept < run)
      return Refuse(lineNumber_, "line is longer than any record can be (more than " +
                                     std::to_string(MaxHexRecordChars) + " characters)");
    column += run;
    Take(run);
    return true;
  }

  bool Refuse(std::uint64_t line, const std::string& fault) {
    fault_ = Refusal(file_.Name(), line, fault);
    return false;
  }

  bool Refill() {
    pos_ = 0;
    end_ = file_.Read(buffer_.get(), BufferSize);
    return end_ != 0;
  }

  void Take(std::size_t n) {
    pos_ += n;
    consumed_ += n;
  }

  bool Get(char& c) {
    if (pos_ == end_ && !Refill()) return false;
    c = buffer_[pos_];
    Take(1);
    return true;
  }

  // The rest of the Ctrl-Z's own line: a record cut in two by it is named as such. False on a
  // fault.
  bool EndAtCtrlZ(bool recordBefore, std::uint64_t column) {
    ctrlZLine_ = lineNumber_;
    char c = 0;
    while (Get(c)) {
      if (c == '\r' || c == '\n') {
        afterCr_ = c == '\r';
        return true;
      }
      if (IsBlank(c) || c == CtrlZ) continue;
      if (recordBefore)
        return Refuse(lineNumber_, "Ctrl-Z (the end-of-file mark) inside a record, at column " + std::to_string(column));
      return DataAfterCtrlZ(lineNumber_);
    }
    return true;
  }

  void ExpectNothingAfterCtrlZ() {
    std::uint64_t line = ctrlZLine_ + 1;
    char c = 0;
    while (Get(c)) {
      if (afterCr_) {
        afterCr_ = false;
        if (c == '\n') continue;
      }
      if (c == '\r' || c == '\n') {
        afterCr_ = c == '\r';
        ++line;
        continue;
      }
      if (IsBlank(c) || c == CtrlZ) continue;
      DataAfterCtrlZ(line);
      return;
    }
  }

  bool DataAfterCtrlZ(std::uint64_t line) {
    std::string fault = "data after the end-of-file mark";
    if (line != ctrlZLine_) fault += " (Ctrl-Z on line " + std::to_string(ctrlZLine_) + ")";
    return Refuse(line, fault);
  }

  static constexpr std::size_t BufferSize = 4 * 1024;

  ByteSource& file_;
  std::unique_ptr<char[]> buffer_;  // not cleared: every byte is read into before it is looked at
  std::string blanks_;
  std::optional<std::string> fault_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool afterCr_ = false;
  std::uint64_t ctrlZLine_ = 0;  // the line of the Ctrl-Z once one was read
  std::uint64_t lineNumber_ = 0;
  std::uint64_t consumed_ = 0;
};

// One line per record: its address field, then its bytes, from the 17th on a line beneath.
class HexDump {
 public:
  explicit HexDump(Log& log) : log_(log) {}

  void Record(const HexRecord& record) {
    if (!log_.KeepsLines()) return;
    if (log_.Count() > LogPageLines) log_.Clear();
    std::string line = AddressToHex(record.Address) + " ";
    for (std::size_t k = 0; k < record.Count; ++k) {
      if (k == BytesOnFirstLine) {
        log_.AddLine(line);
        line = "     ";
      }
      line += ' ';
      AppendByteToHex(line, record.Data[k]);
    }
    log_.AddLine(line);
  }

 private:
  Log& log_;
};

std::uint16_t Word(const HexRecord& record) { return static_cast<std::uint16_t>(record.Data[0] << 8 | record.Data[1]); }

std::string Address8(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
  return text;
}

}  // namespace

std::optional<std::string> TryLoadHexFile(ByteSource& input, Log& log, LoadedImage& image, const LoadHooks& hooks) {
  HexLineReader lines(input);
  HexDump dump(log);
  HexRecord record;
  std::uint32_t base = 0;  // set by extended address records, added to every data offset
  std::string text;

  while (lines.Next(text)) {
    if (text.empty()) continue;
    hooks.StopIfAsked();
    if (auto fault = ParseHexRecord(text, record)) return Refusal(input.Name(), lines.LineNumber(), *fault);
    if (hooks.Progress) hooks.Progress(lines.BytesRead(), input.Size());

    dump.Record(record);
    if (record.Type == HexRecordType::EndOfFile) return std::nullopt;
    if (record.Type == HexRecordType::Data) {
      for (std::size_t k = 0; k < record.Count; ++k) {
        // The offset wraps within its 64 KiB window, as the format has always done.
        const std::uint32_t address = base + ((record.Address + k) & 0xFFFFu);
        if (!image.Store(address, record.Data[k]))
          return Refusal(input.Name(), lines.LineNumber(),
                         "address " + Address8(address) + " lies beyond the " + std::to_string(ImageSize) +
                             "-byte image");
      }
    }
    if (record.Type == HexRecordType::ExtendedSegmentAddress) base = std::uint32_t{Word(record)} << 4;
    if (record.Type == HexRecordType::ExtendedLinearAddress) base = std::uint32_t{Word(record)} << 16;
  }
  if (lines.Fault()) return lines.Fault();
  image.EndRecordMissing = true;
  return std::nullopt;
}

void LoadHexFile(ByteSource& input, Log& log, LoadedImage& image, const LoadHooks& hooks) {
  if (auto refusal = TryLoadHexFile(input, log, image, hooks)) throw LoadError(*refusal);
}
