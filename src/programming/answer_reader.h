// Listens for the programmer's answers to the CmdProgram pairs and judges each pair by its own
// answer only (answer_window.h), however late within its window the link delivers it.
//
// Pacing: a pair's answer is awaited until its window closes, so a late answer cannot be taken
// for the next pair's; an on-time answer lets the next pair go at once. After a pair without an
// answer, or with more bytes than it can have, the next pair is watched: heard out to the end of
// its window, so that a straggler from before shows as a second byte instead of passing for its
// answer. A programmer that missed MissesBeforeSilent answers in a row gets only the read
// time-out per pair (a silent programmer costs what it always has); its pairs' windows then
// overlap, and once a byte comes no pair goes until all of them have closed and are judged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "answer_window.h"
#include "command_trace.h"

inline constexpr int MissesBeforeSilent = 3;

class AnswerReader {
 public:
  // For an upload of pairs 0…total-1.
  explicit AnswerReader(std::uint32_t total);
  // Hears every pair as it is judged (and again if it is cast out later), for a verbose trace.
  void TracePairs(std::function<void(const TracedPair&)> listener) { traced_ = std::move(listener); }

  // Before a pair's program byte: bytes waiting now are judged with the pairs still open, or,
  // with none open, are no answer (and cast out the pair judged last, if its window was open).
  void BeforePair();
  // After its data byte: listens as long as the pacing above asks.
  void AfterPair(const AnsweredPair& pair);
  // After the last pair sent (the end byte may have gone): listens until every open window has
  // closed and judges the pairs. On a port that went away, the open pairs stay not echoed.
  void Finish();

  bool Echoed(std::uint32_t address) const { return verdicts_[address].Echoed; }
  bool Late(std::uint32_t address) const { return verdicts_[address].Late; }
  std::uint32_t Failures() const { return failures_; }

 private:
  void SawEmptyAt(double ms);
  bool LineEmpty();
  void Keep(int byte);
  bool ReadOnTime();
  void ReadUntil(double untilMs, bool firstOnly);
  void Judge();
  void JudgeClosedSilentPairs();
  void Fail(std::uint32_t address);
  void Tell(const AnsweredPair& pair, const PairVerdict& verdict, std::size_t span, bool castOut) const;

  std::vector<PairVerdict> verdicts_;  // a pair not yet judged is not echoed
  std::vector<bool> judged_;
  std::uint32_t failures_ = 0;
  std::vector<AnsweredPair> open_;  // sent, not yet judged, in order
  std::vector<LineByte> bytes_;     // read while pairs were open
  double emptyAt_ = 0;              // when the line was last seen empty
  std::optional<AnsweredPair> lastJudged_;
  int misses_ = 0;
  bool watch_ = false;
  bool silent_ = false;
  std::function<void(const TracedPair&)> traced_;
};
