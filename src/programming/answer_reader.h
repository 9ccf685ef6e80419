// Reads the programmer's answer to each CmdProgram pair so that an answer is only ever compared
// with its own byte, however late the link delivers it.
#pragma once

#include <optional>

// How long an answer may still come after the read time-out: a USB adapter's 16 ms latency
// timer plus a busy machine.
inline constexpr int LateAnswerGraceMs = 50;
// After this many graces in a row without any answer the programmer counts as silent: it gets
// the read time-out only, so a silent programmer costs what it always has.
inline constexpr int SilentGracesBeforeSkip = 3;

class AnswerReader {
 public:
  struct Answer {
    int Byte = -1;      // this pair's answer, -1 when there is none it can be told by
    bool Late = false;  // came after the read time-out, within the grace
  };

  // Before a pair: whatever is waiting now is no answer to it, and is dropped.
  void BeforePair();
  // After a pair: its answer. On a port that went away, no answer.
  Answer AfterPair();

 private:
  int silentGraces_ = 0;
  // An earlier pair's answer is still missing: until this moment (clock ms) it may yet come and
  // be taken for the next pair's.
  std::optional<double> missingUntil_;
};
