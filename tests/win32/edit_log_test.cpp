#include "edit_log.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdi_font.h"
#include "wide_text.h"

namespace {

// A hidden window with an EDIT control made as the window's memo is: multi-line, wrapping at
// its 449 px, in the memo's font.
class Memo {
 public:
  Memo() {
    frame_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 500, 300, nullptr, nullptr, nullptr, nullptr);
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 16,
                            16, 449, 209, frame_, nullptr, nullptr, nullptr);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
  }
  ~Memo() {
    if (frame_ != nullptr) DestroyWindow(frame_);
  }
  Memo(const Memo&) = delete;
  Memo& operator=(const Memo&) = delete;

  bool Made() const { return edit_ != nullptr; }
  HWND Edit() const { return edit_; }
  void SetText(const std::string& utf8) { SetWindowTextW(edit_, Widen(utf8).c_str()); }
  std::wstring Text() const {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit_)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit_, text.data(), static_cast<int>(text.size()))));
    return text;
  }

 private:
  UniqueFont font_ = PixelFont(L"Courier", -11, ANSI_CHARSET, FIXED_PITCH | FF_MODERN);
  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
};

#define ASSERT_MEMO_MADE(memo) \
  ASSERT_TRUE((memo).Made()) << "no EDIT control: the window tests need a display (scripts/test-windows starts Xvfb)"

struct MemoCase {
  const char* name;
  std::string before;  // the control's text, UTF-8, lines ended by CR LF
  std::function<void(Log&)> operation;
  std::string after;
  std::vector<std::string> lines;
};
void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.name; }

void Nothing(Log&) {}

const std::string LongLine(300, 'x');  // wraps several times at the memo's width

// The line model of the Qt memo's table, with Windows' CR LF.
std::vector<MemoCase> MemoCases() {
  return {
      {"EmptyTextHasNoLines", "", Nothing, "", {}},
      {"TerminatedLine", "a\r\n", Nothing, "a\r\n", {"a"}},
      {"LoneLineEndIsOneEmptyLine", "\r\n", Nothing, "\r\n", {""}},
      {"UnterminatedTextIsALine", "a", Nothing, "a", {"a"}},
      {"UnterminatedLastLine", "a\r\nb", Nothing, "a\r\nb", {"a", "b"}},
      {"TrailingEmptyLine", "a\r\n\r\n", Nothing, "a\r\n\r\n", {"a", ""}},
      {"ClearEmptiesTheText", "a\r\nb\r\n", [](Log& log) { log.Clear(); }, "", {}},
      {"AddLineToEmpty", "", [](Log& log) { log.AddLine("x"); }, "x\r\n", {"x"}},
      {"AddLineAfterTerminatedLine", "a\r\n", [](Log& log) { log.AddLine("x"); }, "a\r\nx\r\n", {"a", "x"}},
      {"AddLineEndsAnUnterminatedLineFirst", "a", [](Log& log) { log.AddLine("x"); }, "a\r\nx\r\n", {"a", "x"}},
      {"AddLineAfterEmptyLine", "\r\n", [](Log& log) { log.AddLine("x"); }, "\r\nx\r\n", {"", "x"}},
      {"AddEmptyLine", "a\r\n", [](Log& log) { log.AddLine(""); }, "a\r\n\r\n", {"a", ""}},
      {"SetMiddleLine", "a\r\nb\r\nc\r\n", [](Log& log) { log.SetLine(1, "x"); }, "a\r\nx\r\nc\r\n", {"a", "x", "c"}},
      {"SetUnterminatedLastLine", "a\r\nb", [](Log& log) { log.SetLine(1, "x"); }, "a\r\nx", {"a", "x"}},
      {"SetLineToEmpty", "abc\r\n", [](Log& log) { log.SetLine(0, ""); }, "\r\n", {""}},
      {"SetLineAfterTheLastIsIgnored", "a\r\n", [](Log& log) { log.SetLine(1, "x"); }, "a\r\n", {"a"}},
      {"SetNegativeLineIsIgnored", "a\r\n", [](Log& log) { log.SetLine(-1, "x"); }, "a\r\n", {"a"}},
      {"SetLineOnEmptyIsIgnored", "", [](Log& log) { log.SetLine(0, "x"); }, "", {}},
      {"SetLineReplacesAWrappedLineWhole", LongLine + "\r\nb\r\n", [](Log& log) { log.SetLine(0, "x"); }, "x\r\nb\r\n",
       {"x", "b"}},
      {"SecondLineAfterAWrappedLine", LongLine + "\r\nb\r\n", [](Log& log) { log.SetLine(1, "y"); },
       LongLine + "\r\ny\r\n", {LongLine, "y"}},
      {"Utf8RoundTrip", "a\r\n", [](Log& log) { log.SetLine(0, "COM1 geöffnet"); }, "COM1 geöffnet\r\n",
       {"COM1 geöffnet"}},
      // How a dump grows its current line: start it, then rewrite it byte by byte.
      {"DumpLineGrows", "\r\n",
       [](Log& log) {
         log.AddLine("0000 ");
         for (const char* byte : {"01 ", "02 ", "03 "}) log.SetLine(log.Count() - 1, log.Line(log.Count() - 1) + byte);
       },
       "\r\n0000 01 02 03 \r\n", {"", "0000 01 02 03 "}},
      {"SetLinesReplacesEverything", "a\r\nb", [](Log& log) { static_cast<EditLog&>(log).SetLines({"x", "", "z"}); },
       "x\r\n\r\nz\r\n", {"x", "", "z"}},
  };
}

class EditLogTest : public ::testing::TestWithParam<MemoCase> {};

TEST_P(EditLogTest, LinesFollowTheMemoModel) {
  const MemoCase& c = GetParam();
  Memo memo;
  ASSERT_MEMO_MADE(memo);
  memo.SetText(c.before);
  EditLog log(memo.Edit());

  c.operation(log);

  EXPECT_EQ(memo.Text(), Widen(c.after));
  ASSERT_EQ(log.Count(), static_cast<int>(c.lines.size()));
  for (int n = 0; n < log.Count(); ++n) EXPECT_EQ(log.Line(n), c.lines[n]) << "line " << n;
  EXPECT_EQ(log.Lines(), c.lines);
  EXPECT_EQ(log.Line(-1), "");
  EXPECT_EQ(log.Line(log.Count()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, EditLogTest, ::testing::ValuesIn(MemoCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditLogText, TheControlsOwnLinesAreWrappedRowsNotLogLines) {
  Memo memo;
  ASSERT_MEMO_MADE(memo);
  memo.SetText(LongLine + "\r\nb\r\n");
  // The wrap is real: the control counts rows, so its line calls cannot find the Log's lines.
  EXPECT_GT(SendMessageW(memo.Edit(), EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(EditLog(memo.Edit()).Count(), 2);
}

TEST(EditLogText, StatusTextReachesTheControlAsUnicode) {
  Memo memo;
  ASSERT_MEMO_MADE(memo);
  EditLog log(memo.Edit());
  log.AddLine("COM2 geöffnet");
  // "ö" is one UTF-16 unit, U+00F6, not two of its UTF-8 bytes.
  EXPECT_EQ(memo.Text(), L"COM2 ge\u00f6ffnet\r\n");
}

}  // namespace
