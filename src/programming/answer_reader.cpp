#include "answer_reader.h"

#include <algorithm>
#include <cmath>

#include "serial/serial_link.h"

using namespace SerialLink;

AnswerReader::AnswerReader(std::uint32_t total) : verdicts_(total), judged_(total, false) {}

void AnswerReader::SawEmptyAt(double ms) { emptyAt_ = ms; }

// Seen empty now: whatever comes later arrived after this moment.
bool AnswerReader::LineEmpty() {
  const double now = ClockElapsedMs();
  if (PortInputCount() != 0) return false;
  SawEmptyAt(now);
  return true;
}

void AnswerReader::Keep(int byte) {
  bytes_.push_back({static_cast<std::uint8_t>(byte), emptyAt_, ClockElapsedMs()});
}

// One byte within the read time-out.
bool AnswerReader::ReadOnTime() {
  const int byte = PortReadByte();
  if (byte >= 0) {
    Keep(byte);
    return true;
  }
  if (!PortLost()) LineEmpty();
  return false;
}

// Bytes until the moment has passed and the line was seen empty after it; with firstOnly, up to
// the first byte. Past the moment only what was waiting then is read, so a stream of bytes
// cannot hold the upload.
void AnswerReader::ReadUntil(double untilMs, bool firstOnly) {
  while (!PortLost()) {
    const double now = ClockElapsedMs();
    if (now >= untilMs) {
      const int waiting = PortInputCount();
      if (waiting == 0) {
        SawEmptyAt(now);
        return;
      }
      for (int i = 0; i < waiting && !PortLost(); ++i)
        if (const int byte = PortReadByte(); byte >= 0) Keep(byte);
      return;
    }
    const int byte = PortReadByteWithin(std::max(1, static_cast<int>(std::ceil(untilMs - now))));
    if (byte >= 0) {
      Keep(byte);
      if (firstOnly) return;
    }
  }
}

void AnswerReader::Fail(std::uint32_t address) {
  if (judged_[address] && !verdicts_[address].Echoed) return;
  if (!judged_[address]) judged_[address] = true;
  verdicts_[address] = {};
  ++failures_;
}

void AnswerReader::Tell(const AnsweredPair& pair, const PairVerdict& verdict, std::size_t span, bool castOut) const {
  if (!traced_) return;
  TracedPair told{pair.Address, pair.Data, pair.SentMs, {}, span, verdict.Echoed, verdict.Late, castOut};
  for (const LineByte& byte : bytes_) told.Answers.push_back({byte.Value, byte.ReadAtMs - pair.SentMs});
  traced_(told);
}

// The open pairs, with the bytes read for them, as one span.
void AnswerReader::Judge() {
  if (open_.empty()) return;
  const std::vector<PairVerdict> verdicts = JudgeSpan(open_, bytes_);
  for (std::size_t i = 0; i < open_.size(); ++i) {
    Tell(open_[i], verdicts[i], open_.size(), false);
    const std::uint32_t address = open_[i].Address;
    if (verdicts[i].Echoed) {
      verdicts_[address] = verdicts[i];
      judged_[address] = true;
    } else {
      Fail(address);
    }
  }
  // Back in step when every pair had its one byte; otherwise the next pair is heard out.
  const bool inStep = bytes_.size() == open_.size();
  misses_ = bytes_.empty() ? misses_ + static_cast<int>(open_.size()) : 0;
  silent_ = misses_ >= MissesBeforeSilent;
  watch_ = !inStep && !silent_;
  lastJudged_ = open_.back();
  open_.clear();
  bytes_.clear();
}

// While silent: pairs whose windows closed before the line was last seen empty had no answer.
void AnswerReader::JudgeClosedSilentPairs() {
  if (!bytes_.empty()) return;
  const auto closed = std::find_if(open_.begin(), open_.end(), [&](const AnsweredPair& p) { return p.UntilMs() > emptyAt_; });
  for (auto pair = open_.begin(); pair != closed; ++pair) {
    Tell(*pair, {}, 1, false);
    Fail(pair->Address);
  }
  if (closed != open_.begin()) lastJudged_ = *(closed - 1);
  open_.erase(open_.begin(), closed);
}

void AnswerReader::BeforePair() {
  if (LineEmpty()) {
    JudgeClosedSilentPairs();
    return;
  }
  if (PortLost()) return;
  if (!open_.empty()) {
    // An answer for the open pairs: none goes until all their windows have closed.
    ReadUntil(open_.back().UntilMs(), false);
    Judge();
    watch_ = true;
    return;
  }
  // No pair waits for these bytes. The pair judged last may have been judged on one of them
  // while its own answer is among these: it fails.
  if (lastJudged_ && lastJudged_->UntilMs() > emptyAt_) {
    if (verdicts_[lastJudged_->Address].Echoed) Tell(*lastJudged_, {}, 1, true);
    Fail(lastJudged_->Address);
  }
  PortDiscardInput();
  LineEmpty();
  watch_ = true;
}

void AnswerReader::AfterPair(const AnsweredPair& pair) {
  open_.push_back(pair);
  if (watch_) {
    ReadUntil(pair.UntilMs(), false);
  } else if (ReadOnTime()) {
    // With other pairs still open the byte may be any of theirs: hear them all out.
    if (open_.size() > 1) ReadUntil(open_.back().UntilMs(), false);
  } else if (silent_) {
    JudgeClosedSilentPairs();
    return;
  } else {
    ReadUntil(pair.UntilMs(), true);
  }
  if (PortLost()) return;
  Judge();
}

void AnswerReader::Finish() {
  if (open_.empty() || PortLost()) return;
  ReadUntil(open_.back().UntilMs(), false);
  if (!PortLost()) Judge();
}
