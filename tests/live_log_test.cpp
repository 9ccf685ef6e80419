// The Log a command writes on its thread and a front end copies on its own: the copy, built
// only from the changes taken now and then, must always equal the command's lines.
#include "programming/live_log.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "programming/vector_log.h"

namespace {

// What a front end does with the changes: its memo here is a plain list of lines.
void Apply(const LiveLog::Changes& changes, VectorLog& copy) {
  if (changes.Reset) copy.Clear();
  ApplyLineChanges(changes.Lines, copy);
}

TEST(LiveLog, ACopyKeptFromTheChangesAlwaysEqualsTheLines) {
  std::mt19937 random(260);
  LiveLog log({"Download ...", "COM2 geöffnet", ""});
  VectorLog copy;
  copy.Lines = log.Lines();
  for (int step = 0; step < 20000; ++step) {
    switch (random() % 16) {
      case 0: log.Clear(); break;
      case 1:
      case 2:
      case 3: log.AddLine("line " + std::to_string(step)); break;
      default: log.SetLine(static_cast<int>(random() % (log.Count() + 2)) - 1, std::to_string(step)); break;
    }
    if (random() % 7 == 0) Apply(log.TakeChanges(), copy);
  }
  Apply(log.TakeChanges(), copy);
  EXPECT_EQ(copy.Lines, log.Lines());
  EXPECT_TRUE(log.TakeChanges().Empty());
}

TEST(LiveLog, ChangesStayBoundedByTheLinesHowManyEditsThereAre) {
  LiveLog log;
  log.AddLine("");
  log.AddLine("0000 ");
  for (int i = 0; i < 100000; ++i) log.SetLine(1, "0000  " + std::to_string(i));
  const auto changes = log.TakeChanges();
  ASSERT_EQ(changes.Lines.size(), 2u);
  EXPECT_EQ(changes.Lines[1].second, "0000  99999");
  EXPECT_FALSE(changes.Reset);
}

TEST(LiveLog, LinesOutOfRangeAreIgnoredAsByAnyLog) {
  LiveLog log({"a"});
  log.SetLine(1, "b");
  log.SetLine(-1, "c");
  EXPECT_EQ(log.Line(5), "");
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"a"});
  EXPECT_TRUE(log.TakeChanges().Empty());
}

}  // namespace
