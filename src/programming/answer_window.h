// Which answer belongs to which pair. The programmer answers in order, at most one byte a pair,
// within AnswerWindowMs of the pair's data byte or not at all. Within that, a pair counts as
// echoed only on a byte that is its own answer in every way the bytes read can be given to the
// pairs; where two pairs' answers cannot be told apart, both fail.
#pragma once

#include <cstdint>
#include <vector>

// How long after its data byte a pair's answer may still come: the 11 ms read time-out, a USB
// adapter's 16 ms latency timer and a busy machine's late reads. The pairs, the erase check of
// the flash commands and Erase alone all listen this long.
inline constexpr double AnswerWindowMs = 61;
// An answer read after the read time-out (11 ms) counts as late.
inline constexpr double OnTimeAnswerMs = 11;

// A pair whose answer may come: its window runs from just before its program byte was written
// to AnswerWindowMs after its data byte was.
struct AnsweredPair {
  std::uint32_t Address = 0;
  std::uint8_t Data = 0;
  double FromMs = 0;
  double SentMs = 0;  // when its data byte had been written
  double UntilMs() const { return SentMs + AnswerWindowMs; }
};

// A byte read from the line: it arrived after EmptyAtMs, when the line was seen empty, and by
// ReadAtMs.
struct LineByte {
  std::uint8_t Value = 0;
  double EmptyAtMs = 0;
  double ReadAtMs = 0;
};

struct PairVerdict {
  bool Echoed = false;
  bool Late = false;  // echoed on an answer read after OnTimeAnswerMs
};

// The verdict of each pair of a span: consecutive pairs whose windows have all closed, with every
// byte read that may answer any of them. More bytes than fit (a broken programmer, an answer
// later than its window) fail every pair of the span.
std::vector<PairVerdict> JudgeSpan(const std::vector<AnsweredPair>& pairs, const std::vector<LineByte>& bytes);
