#include "edit_log.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gdi_font.h"
#include "log_model_cases.h"
#include "serial/wide_text.h"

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

// The memo's line model with Windows' CR LF, and the EDIT log's own call for a whole reset.
std::vector<LogModelCase> EditLogCases() {
  std::vector<LogModelCase> cases = LogModelCases("\r\n");
  cases.push_back({"SetLinesReplacesEverything", "a\r\nb",
                   [](Log& log) { static_cast<EditLog&>(log).SetLines({"x", "", "z"}); }, "x\r\n\r\nz\r\n",
                   {"x", "", "z"}});
  return cases;
}

class EditLogTest : public ::testing::TestWithParam<LogModelCase> {};

TEST_P(EditLogTest, LinesFollowTheMemoModel) {
  const LogModelCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Cases, EditLogTest, ::testing::ValuesIn(EditLogCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditLogText, TheControlsOwnLinesAreWrappedRowsNotLogLines) {
  Memo memo;
  ASSERT_MEMO_MADE(memo);
  memo.SetText(LongLogLine + "\r\nb\r\n");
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
