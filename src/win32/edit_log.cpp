/*
 * Reading and editing both start from a fresh copy of the control's whole text, so no line index
 * is kept that typing in the memo could make stale. AddLine and SetLine turn that copy into
 * character offsets and hand them to ReplaceRange, which edits through the control's selection.
 * Clear and SetLines replace the whole text instead. RedrawPause holds back a window's painting
 * for as long as it lives.
 */
#include "edit_log.h"

#include "window_text.h"

namespace {

constexpr std::wstring_view LineEnd = L"\r\n";

}  // namespace

std::wstring EditLog::Text() const { return WindowText(edit_); }

// In "a\r\nb\r\n", n = 1 gives begin 3 and end 4, while n = 2 leaves begin at 6, the text's size,
// and fails. An empty line is found with begin equal to end.
bool EditLog::FindLine(const std::wstring& text, int n, std::size_t& begin, std::size_t& end) {
  if (n < 0) return false;
  begin = 0;
  for (int line = 0; line < n; ++line) {
    const std::size_t next = text.find(LineEnd, begin);
    if (next == std::wstring::npos) return false;
    begin = next + LineEnd.size();
  }
  if (begin >= text.size()) return false;  // past the last line end there is no line
  end = text.find(LineEnd, begin);
  if (end == std::wstring::npos) end = text.size();
  return true;
}

void EditLog::ReplaceRange(std::size_t begin, std::size_t end, const std::wstring& with) {
  // An empty range only places the caret, so the replacement becomes an insertion, which is how
  // AddLine appends. The user's own selection is lost.
  SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(begin), static_cast<LPARAM>(end));
  // FALSE: a dump rewrites its line once per byte, and an undo of that is no use to anyone.
  SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(with.c_str()));
}

void EditLog::Clear() { SetWindowTextW(edit_, L""); }

void EditLog::AddLine(std::string_view text) {
  const std::wstring current = Text();
  std::wstring line;
  // A last line without its line end is ended first, as a memo does.
  if (!current.empty() && !current.ends_with(LineEnd)) line = LineEnd;
  line += Widen(text);
  line += LineEnd;
  ReplaceRange(current.size(), current.size(), line);
}

int EditLog::Count() const {
  const std::wstring text = Text();
  int lines = 0;
  std::size_t begin = 0;
  for (std::size_t next; (next = text.find(LineEnd, begin)) != std::wstring::npos; begin = next + LineEnd.size())
    ++lines;
  // "a\r\nb" counts 2, "a\r\n" only 1.
  return begin < text.size() ? lines + 1 : lines;
}

std::string EditLog::Line(int n) const {
  const std::wstring text = Text();
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!FindLine(text, n, begin, end)) return {};
  return Narrow(std::wstring_view(text).substr(begin, end - begin));
}

void EditLog::SetLine(int n, std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  if (!FindLine(Text(), n, begin, end)) return;
  ReplaceRange(begin, end, Widen(text));
}

void EditLog::SetLines(const std::vector<std::string>& lines) {
  std::wstring text;
  for (const std::string& line : lines) {
    text += Widen(line);
    text += LineEnd;
  }
  SetWindowTextW(edit_, text.c_str());
}

RedrawPause::RedrawPause(HWND window) : window_(window) { SendMessageW(window_, WM_SETREDRAW, FALSE, 0); }

RedrawPause::~RedrawPause() {
  SendMessageW(window_, WM_SETREDRAW, TRUE, 0);
  // Turning redraw back on paints nothing by itself, so the window is invalidated and repaints
  // with its next WM_PAINT.
  RedrawWindow(window_, nullptr, nullptr, RDW_ERASE | RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

std::vector<std::string> EditLog::Lines() const {
  const std::wstring text = Text();
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t next; (next = text.find(LineEnd, begin)) != std::wstring::npos; begin = next + LineEnd.size())
    lines.push_back(Narrow(std::wstring_view(text).substr(begin, next - begin)));
  if (begin < text.size()) lines.push_back(Narrow(std::wstring_view(text).substr(begin)));
  return lines;
}
