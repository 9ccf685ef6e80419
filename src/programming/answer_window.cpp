#include "answer_window.h"

#include <cstddef>

namespace {

// Spans stay short: pairs overlap only while the programmer is silent, one every 16 ms at the
// least, so a 61 ms window holds five at most. A longer one is judged failed whole rather than
// searched.
constexpr std::size_t LongestSpan = 12;

bool MayAnswer(const LineByte& byte, const AnsweredPair& pair) {
  return byte.ReadAtMs >= pair.FromMs && byte.EmptyAtMs < pair.UntilMs();
}

// Walks every order-keeping way of giving each byte a pair of its own inside that pair's window,
// and keeps, per pair, whether each of them gave it a byte equal to its data.
class Assignments {
 public:
  Assignments(const std::vector<AnsweredPair>& pairs, const std::vector<LineByte>& bytes)
      : pairs_(pairs), bytes_(bytes), chosen_(bytes.size()), alwaysEchoed_(pairs.size(), true),
        late_(pairs.size(), false) {}

  std::vector<PairVerdict> Verdicts() {
    std::vector<PairVerdict> verdicts(pairs_.size());
    if (bytes_.size() > pairs_.size() || pairs_.size() > LongestSpan) return verdicts;
    Walk(0, 0);
    if (!found_) return verdicts;
    for (std::size_t i = 0; i < pairs_.size(); ++i) verdicts[i] = {alwaysEchoed_[i], alwaysEchoed_[i] && late_[i]};
    return verdicts;
  }

 private:
  void Walk(std::size_t byte, std::size_t firstPair) {
    if (byte == bytes_.size()) {
      Judge();
      return;
    }
    // Leave enough pairs for the bytes after this one.
    for (std::size_t pair = firstPair; pair + (bytes_.size() - byte) <= pairs_.size(); ++pair) {
      if (!MayAnswer(bytes_[byte], pairs_[pair])) continue;
      chosen_[byte] = pair;
      Walk(byte + 1, pair + 1);
    }
  }

  void Judge() {
    found_ = true;
    std::vector<bool> echoed(pairs_.size(), false);
    for (std::size_t byte = 0; byte < bytes_.size(); ++byte) {
      const AnsweredPair& pair = pairs_[chosen_[byte]];
      if (bytes_[byte].Value != pair.Data) continue;
      echoed[chosen_[byte]] = true;
      if (bytes_[byte].ReadAtMs > pair.SentMs + OnTimeAnswerMs) late_[chosen_[byte]] = true;
    }
    for (std::size_t i = 0; i < pairs_.size(); ++i)
      if (!echoed[i]) alwaysEchoed_[i] = false;
  }

  const std::vector<AnsweredPair>& pairs_;
  const std::vector<LineByte>& bytes_;
  std::vector<std::size_t> chosen_;
  std::vector<bool> alwaysEchoed_;
  std::vector<bool> late_;
  bool found_ = false;
};

}  // namespace

std::vector<PairVerdict> JudgeSpan(const std::vector<AnsweredPair>& pairs, const std::vector<LineByte>& bytes) {
  return Assignments(pairs, bytes).Verdicts();
}
