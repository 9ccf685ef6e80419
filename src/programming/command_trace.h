// What a command tells a verbose front end about its steps and its pairs as they happen. The
// listeners run on the command's own thread, between bytes on the wire: they must return at
// once (append to a buffer), never wait for a terminal or a pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TraceStep { Open, Settings, Erase, EraseCheck, FirstPair, End, Close };

// "open", "settings", "erase", "erase check", "first pair", "end", "close".
const char* TraceStepName(TraceStep step);

// One step, its times on the serial unit's clock (ClockElapsedMs).
struct TracedStep {
  TraceStep Step = TraceStep::Open;
  double StartMs = 0;
  double EndMs = 0;
  std::string Detail;  // what came of it, in a few words; may be empty
};

// One byte read while a pair's window was open, and how long after the pair's data byte.
struct TracedAnswer {
  std::uint8_t Value = 0;
  double DelayMs = 0;
};

// One pair once judged. Answers are the bytes read for the span of Span pairs it was judged
// with; in step (one pair, at most one byte) they are its own.
struct TracedPair {
  std::uint32_t Address = 0;
  std::uint8_t Data = 0;
  double SentMs = 0;
  std::vector<TracedAnswer> Answers;
  std::size_t Span = 1;
  bool Echoed = false;
  bool Late = false;
  bool CastOut = false;  // judged echoed before, failed since by a byte that came after its answer
};

struct CommandTrace {
  std::function<void(const TracedStep&)> Step;
  std::function<void(const TracedPair&)> Pair;  // unset: the pairs are not traced
};
