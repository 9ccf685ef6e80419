#include "memo_log.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "qt_application.h"

namespace {

struct MemoCase {
  const char* name;
  std::string before;  // the memo's text, UTF-8
  std::function<void(Log&)> operation;
  std::string after;
  std::vector<std::string> lines;
};
void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.name; }

void Nothing(Log&) {}

const std::string LongLine(300, 'x');  // wraps several times at the memo's width

std::vector<MemoCase> MemoCases() {
  return {
      {"EmptyTextHasNoLines", "", Nothing, "", {}},
      {"TerminatedLine", "a\n", Nothing, "a\n", {"a"}},
      {"LoneNewlineIsOneEmptyLine", "\n", Nothing, "\n", {""}},
      {"UnterminatedTextIsALine", "a", Nothing, "a", {"a"}},
      {"UnterminatedLastLine", "a\nb", Nothing, "a\nb", {"a", "b"}},
      {"TrailingEmptyLine", "a\n\n", Nothing, "a\n\n", {"a", ""}},
      {"ClearEmptiesTheText", "a\nb\n", [](Log& log) { log.Clear(); }, "", {}},
      {"AddLineToEmpty", "", [](Log& log) { log.AddLine("x"); }, "x\n", {"x"}},
      {"AddLineAfterTerminatedLine", "a\n", [](Log& log) { log.AddLine("x"); }, "a\nx\n", {"a", "x"}},
      {"AddLineEndsAnUnterminatedLineFirst", "a", [](Log& log) { log.AddLine("x"); }, "a\nx\n",
       {"a", "x"}},
      {"AddLineAfterEmptyLine", "\n", [](Log& log) { log.AddLine("x"); }, "\nx\n", {"", "x"}},
      {"AddEmptyLine", "a\n", [](Log& log) { log.AddLine(""); }, "a\n\n", {"a", ""}},
      {"SetMiddleLine", "a\nb\nc\n", [](Log& log) { log.SetLine(1, "x"); }, "a\nx\nc\n",
       {"a", "x", "c"}},
      {"SetUnterminatedLastLine", "a\nb", [](Log& log) { log.SetLine(1, "x"); }, "a\nx", {"a", "x"}},
      {"SetLineToEmpty", "abc\n", [](Log& log) { log.SetLine(0, ""); }, "\n", {""}},
      {"SetLineAfterTheLastIsIgnored", "a\n", [](Log& log) { log.SetLine(1, "x"); }, "a\n", {"a"}},
      {"SetNegativeLineIsIgnored", "a\n", [](Log& log) { log.SetLine(-1, "x"); }, "a\n", {"a"}},
      {"SetLineOnEmptyIsIgnored", "", [](Log& log) { log.SetLine(0, "x"); }, "", {}},
      {"SetLineReplacesAWrappedLineWhole", LongLine + "\nb\n",
       [](Log& log) { log.SetLine(0, "x"); }, "x\nb\n", {"x", "b"}},
      {"Utf8RoundTrip", "a\n", [](Log& log) { log.SetLine(0, "COM1 geöffnet"); }, "COM1 geöffnet\n",
       {"COM1 geöffnet"}},
      // How a dump grows its current line: start it, then rewrite it byte by byte.
      {"DumpLineGrows", "\n",
       [](Log& log) {
         log.AddLine("0000 ");
         for (const char* byte : {"01 ", "02 ", "03 "})
           log.SetLine(log.Count() - 1, log.Line(log.Count() - 1) + byte);
       },
       "\n0000 01 02 03 \n", {"", "0000 01 02 03 "}},
  };
}

class MemoLogTest : public ::testing::TestWithParam<MemoCase> {};

TEST_P(MemoLogTest, LinesFollowTheMemoModel) {
  const MemoCase& c = GetParam();
  QPlainTextEdit memo;
  memo.resize(449, 209);
  memo.setPlainText(QString::fromStdString(c.before));
  MemoLog log(memo);

  c.operation(log);

  EXPECT_EQ(memo.toPlainText(), QString::fromStdString(c.after));
  ASSERT_EQ(log.Count(), static_cast<int>(c.lines.size()));
  for (int n = 0; n < log.Count(); ++n) EXPECT_EQ(log.Line(n), c.lines[n]) << "line " << n;
  EXPECT_EQ(log.Line(-1), "");
  EXPECT_EQ(log.Line(log.Count()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoLogTest, ::testing::ValuesIn(MemoCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoLogText, StatusTextReachesTheWidgetAsUnicode) {
  QPlainTextEdit memo;
  MemoLog log(memo);
  log.AddLine("COM2 geöffnet");
  // "ö" is one character, U+00F6, not two Latin-1 characters of its UTF-8 bytes.
  EXPECT_EQ(memo.document()->firstBlock().text(), QStringLiteral("COM2 ge\u00f6ffnet"));
}

}  // namespace
