/*
 * Writes and parses the one-line messages between a parent and its workers, each led by a word for
 * its kind. One side builds a line; the other cuts the stream at newlines, through
 * ReadImageMessage or MessageLines::Feed, and takes the line apart with Fields.
 * WorkerMessages::Take keeps the latest progress, the log lines not yet collected, and the
 * outcome. It wants log lines before the outcome and the JSON once after it, and Outcome answers
 * only when it has both.
 */
#include "worker_protocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

#include "command_report.h"

namespace {

constexpr std::string_view ImageWord = "image";
constexpr std::string_view ProgressWord = "progress";
constexpr std::string_view OutcomeWord = "outcome";
constexpr std::string_view JsonWord = "json";
constexpr std::string_view LogWord = "log";
// Take refuses a stage above this one, so it must stay the highest value of CommandStage.
constexpr CommandStage LastStage = CommandStage::Finished;
constexpr std::size_t DigestDigits = 64;

// The words of one message, split at single spaces; every number is checked against its range.
class Fields {
 public:
  explicit Fields(std::string_view line) : rest_(line) {}

  // The word is a view into the line, which must outlive it. Two spaces in a row give an empty
  // word, and a space at the end leaves one more, so Ended is still false.
  std::optional<std::string_view> Word() {
    if (ended_) return std::nullopt;
    const auto space = rest_.find(' ');
    const std::string_view word = rest_.substr(0, space);
    if (space == std::string_view::npos)
      ended_ = true;
    else
      rest_.remove_prefix(space + 1);
    return word;
  }
  // Everything after the words taken so far.
  std::optional<std::string_view> Rest() {
    // No rest differs from an empty one: "log" gives nullopt, "log " an empty view.
    if (ended_) return std::nullopt;
    ended_ = true;
    return rest_;
  }
  template <typename T>
  bool Number(T& value, T max) {
    const auto word = Word();
    if (!word || word->empty()) return false;
    // from_chars takes no plus sign or leading space and fails on overflow; with the test of end,
    // "12x" is refused too. value changes only on success.
    T parsed{};
    const auto [end, error] = std::from_chars(word->data(), word->data() + word->size(), parsed);
    if (error != std::errc() || end != word->data() + word->size() || parsed < T{} || parsed > max) return false;
    value = parsed;
    return true;
  }
  bool Ended() const { return ended_; }

 private:
  std::string_view rest_;
  bool ended_ = false;
};

std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, as a byte from 0x80 up could otherwise be negative and index before Digits. 0xA5
  // gives "a5".
  for (const unsigned char c : bytes) {
    out += Digits[c >> 4];
    out += Digits[c & 0x0F];
  }
  return out;
}

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = Digit(hex[i]);
    const int low = Digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

// The result line and the JSON come escaped: a control character in them is not a worker's.
bool HoldsControls(std::string_view text) {
  // Unsigned here too, or UTF-8 bytes from 0x80 up could count as below 0x20.
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool Starts(Fields& fields, std::string_view word) {
  const auto first = fields.Word();
  return first && *first == word;
}

}  // namespace

std::string ImageMessage(const LoadedImage& image) {
  // Address 0 counts too: a HighestAddress of 2047 sends 2048 bytes as 4096 hex digits. Bytes
  // above it are not sent.
  const std::size_t size = std::size_t{image.HighestAddress} + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(image.Bytes.data()), size);
  return std::string(ImageWord) + " " + std::to_string(image.HighestAddress) + " " +
         std::to_string(image.StoredCount) + " " + (image.EndRecordMissing ? "1" : "0") + " " +
         ImageSha256(image) + " " + Hex(bytes) + "\n";
}

std::optional<LoadedImage> ParseImageMessage(std::string_view line) {
  Fields fields(line);
  LoadedImage image;
  int endMissing = 0;
  if (!Starts(fields, ImageWord) || !fields.Number(image.HighestAddress, std::uint16_t{ImageSize - 1}) ||
      !fields.Number(image.StoredCount, ImageSize) || !fields.Number(endMissing, 1))
    return std::nullopt;
  const auto digest = fields.Word();
  const auto hex = fields.Word();
  if (!digest || digest->size() != DigestDigits || !hex || !fields.Ended()) return std::nullopt;
  const auto bytes = FromHex(*hex);
  const std::size_t size = std::size_t{image.HighestAddress} + 1;
  // Checked before the copy, which writes as many bytes as the hex held.
  if (!bytes || bytes->size() != size) return std::nullopt;
  std::copy(bytes->begin(), bytes->end(), image.Bytes.begin());
  if (ImageSha256(image) != *digest) return std::nullopt;
  image.EndRecordMissing = endMissing != 0;
  return image;
}

std::optional<LoadedImage> ReadImageMessage(std::FILE* in) {
  std::string line;
  for (int c; (c = std::fgetc(in)) != '\n';) {
    // An input that ends before the newline gives nothing, so an image cut short is never parsed.
    if (c == EOF || line.size() >= MaxMessageSize) return std::nullopt;
    line += static_cast<char>(c);
  }
  if (line.ends_with('\r')) line.pop_back();
  return ParseImageMessage(line);
}

std::string ProgressMessage(const CommandProgress& p) {
  // Whole milliseconds, with a negative time as 0: 1.2346 s is sent as 1235 and read back as
  // 1.235.
  const auto ms = static_cast<std::uint64_t>(std::llround(std::max(0.0, p.StageSeconds) * 1000));
  return std::string(ProgressWord) + " " + std::to_string(static_cast<int>(p.Stage)) + " " + std::to_string(p.Done) +
         " " + std::to_string(p.Total) + " " + std::to_string(p.Mismatches) + " " + std::to_string(ms) + "\n";
}

std::string LogMessage(const std::string& logLine) { return std::string(LogWord) + " " + logLine + "\n"; }

// Line comes last because it may hold spaces, which Rest keeps. An empty port leaves an empty
// word, which FromHex turns back into an empty string.
std::string OutcomeMessage(const PortOutcome& outcome) {
  // The result line is escaped, so it holds no newline; the port may hold anything.
  return std::string(OutcomeWord) + " " + std::to_string(outcome.ExitCode) + " " + (outcome.Trouble ? "1" : "0") +
         " " + Hex(outcome.Port) + " " + outcome.Line + "\n" + std::string(JsonWord) + " " + outcome.Json + "\n";
}

bool MessageLines::Feed(const char* bytes, std::size_t n, const std::function<bool(std::string_view)>& take) {
  // pending_ starts with the unfinished line of earlier calls: after "ab", the bytes "c\nd" hand
  // out "abc" and leave "d".
  pending_.append(bytes, n);
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    // A view into pending_, good only during the call of take.
    std::string_view line(pending_.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() > MaxMessageSize || !take(line)) {
      pending_.clear();
      return false;
    }
  }
  pending_.erase(0, start);
  // The unfinished tail is bounded as well, or a stream without newlines would grow it without
  // end.
  if (pending_.size() > MaxMessageSize) {
    pending_.clear();
    return false;
  }
  return true;
}

bool WorkerMessages::Take(std::string_view line) {
  Fields fields(line);
  const auto word = fields.Word();
  if (word == ProgressWord) {
    int stage = -1;
    std::uint64_t ms = 0;
    // Filled aside, so a refused line leaves progress_ as it was.
    CommandProgress p;
    if (!fields.Number(stage, static_cast<int>(LastStage)) || !fields.Number(p.Done, UINT64_MAX) ||
        !fields.Number(p.Total, UINT64_MAX) || !fields.Number(p.Mismatches, UINT32_MAX) ||
        !fields.Number(ms, UINT64_MAX) || !fields.Ended() || p.Done > p.Total)
      return false;
    p.Stage = static_cast<CommandStage>(stage);
    p.StageSeconds = static_cast<double>(ms) / 1000;
    progress_ = p;
    return true;
  }
  if (word == OutcomeWord) {
    if (outcome_) return false;
    PortOutcome outcome;
    int trouble = 0;
    if (!fields.Number(outcome.ExitCode, 255) || !fields.Number(trouble, 1)) return false;
    const auto portHex = fields.Word();
    const auto port = portHex ? FromHex(*portHex) : std::nullopt;
    const auto rest = fields.Rest();
    if (!port || !rest || HoldsControls(*rest)) return false;
    outcome.Port = *port;
    outcome.Line = std::string(*rest);
    outcome.Trouble = trouble != 0;
    outcome_ = outcome;
    return true;
  }
  if (word == LogWord) {
    const auto line = fields.Rest();
    // Log lines must come before the outcome, so once Outcome answers, no more can follow.
    if (outcome_ || !line || !line->starts_with('{') || !line->ends_with('}') || HoldsControls(*line)) return false;
    logLines_.emplace_back(*line);
    return true;
  }
  if (word == JsonWord) {
    const auto json = fields.Rest();
    if (!outcome_ || haveJson_ || !json || !json->starts_with('{') || !json->ends_with('}') || HoldsControls(*json))
      return false;
    outcome_->Json = std::string(*json);
    haveJson_ = true;
    return true;
  }
  return false;
}

std::vector<std::string> WorkerMessages::TakeLogLines() { return std::exchange(logLines_, {}); }

std::optional<PortOutcome> WorkerMessages::Outcome() const {
  // A worker that died between its two lines has told no outcome.
  if (!outcome_ || !haveJson_) return std::nullopt;
  return outcome_;
}
