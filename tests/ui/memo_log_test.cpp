/*
 * Runs the shared log cases, with "\n" as line break, through a MemoLog on a QPlainTextEdit, and
 * compares the widget's text and the lines the log reads back. A separate test checks that a UTF-8
 * status line arrives decoded.
 */
#include "memo_log.h"

#include <ostream>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "log_model_cases.h"
#include "qt_application.h"

namespace {

class MemoLogTest : public ::testing::TestWithParam<LogModelCase> {};

TEST_P(MemoLogTest, LinesFollowTheMemoModel) {
  const LogModelCase& c = GetParam();
  QPlainTextEdit memo;
  memo.resize(449, 209);
  memo.setPlainText(QString::fromStdString(c.before));
  // Built after the text is set, so lines already in the widget must count too.
  MemoLog log(memo);

  c.operation(log);

  EXPECT_EQ(memo.toPlainText(), QString::fromStdString(c.after));
  // Stops on a mismatch, since the loop below indexes c.lines up to Count().
  ASSERT_EQ(log.Count(), static_cast<int>(c.lines.size()));
  for (int n = 0; n < log.Count(); ++n) EXPECT_EQ(log.Line(n), c.lines[n]) << "line " << n;
  EXPECT_EQ(log.Line(-1), "");
  EXPECT_EQ(log.Line(log.Count()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoLogTest, ::testing::ValuesIn(LogModelCases("\n")),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoLogText, StatusTextReachesTheWidgetAsUnicode) {
  QPlainTextEdit memo;
  MemoLog log(memo);
  log.AddLine("COM2 geöffnet");
  // "ö" is one character, U+00F6, not two Latin-1 characters of its UTF-8 bytes.
  EXPECT_EQ(memo.document()->firstBlock().text(), QStringLiteral("COM2 ge\u00f6ffnet"));
}

}  // namespace
