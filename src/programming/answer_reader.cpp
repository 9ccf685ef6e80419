#include "answer_reader.h"

#include <cmath>

#include "serial/serial_link.h"

using namespace SerialLink;

void AnswerReader::BeforePair() {
  // Bytes waiting between pairs can only be that missing answer, arrived after all.
  if (PortInputCount() > 0) missingUntil_.reset();
  PortDiscardInput();
}

AnswerReader::Answer AnswerReader::AfterPair() {
  Answer answer;
  answer.Byte = PortReadByte();
  if (answer.Byte < 0 && !PortLost() && silentGraces_ < SilentGracesBeforeSkip) {
    answer.Byte = PortReadByteWithin(LateAnswerGraceMs);
    answer.Late = answer.Byte >= 0;
  }
  if (PortLost()) return {};
  if (answer.Byte < 0) {
    if (silentGraces_ < SilentGracesBeforeSkip) ++silentGraces_;
    missingUntil_ = ClockElapsedMs() + LateAnswerGraceMs;
    return answer;
  }
  silentGraces_ = 0;
  if (!missingUntil_) return answer;

  // The byte that came may be the missing answer, in which case this pair's follows. Either way
  // one of the two is this pair's: it is known only when they agree.
  const double left = *missingUntil_ - ClockElapsedMs();
  missingUntil_.reset();
  if (left <= 0) return answer;
  const int second = PortReadByteWithin(static_cast<int>(std::ceil(left)));
  if (PortLost()) return {};
  if (second >= 0 && second != answer.Byte) answer.Byte = -1;
  return answer;
}
