// Which answer belongs to which pair, as a pure judgement of pairs and bytes with their times.
#include <gtest/gtest.h>

#include <vector>

#include "programming/answer_window.h"

namespace {

// A byte can be only the answer of a pair whose window it may have arrived in.
TEST(JudgeSpan, GivesAByteOnlyToPairsWhoseWindowItFallsIn) {
  const std::vector<AnsweredPair> pairs = {{.Address = 5, .Data = 0x42, .FromMs = 0, .SentMs = 1},
                                           {.Address = 6, .Data = 0x42, .FromMs = 16, .SentMs = 17}};
  struct Case {
    const char* name;
    LineByte byte;
    bool fiveEchoed, sixEchoed;
  };
  const Case cases[] = {
      {"after 5's window closed: 6's", {0x42, 65, 70}, false, true},
      {"before 6 was sent: 5's", {0x42, 2, 10}, true, false},
      {"in both windows: either's", {0x42, 20, 30}, false, false},
  };
  for (const Case& c : cases) {
    const auto verdicts = JudgeSpan(pairs, {c.byte});
    EXPECT_EQ(verdicts[0].Echoed, c.fiveEchoed) << c.name;
    EXPECT_EQ(verdicts[1].Echoed, c.sixEchoed) << c.name;
  }
  EXPECT_FALSE(JudgeSpan(pairs, {{0x42, 20, 30}, {0x42, 20, 31}, {0x42, 20, 32}})[0].Echoed) << "more bytes than pairs";
}

}  // namespace
