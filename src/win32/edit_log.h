// The Log on a multi-line EDIT control, with the line model of a classic memo: every line ends
// with CR LF, and text after the last CR LF is a line only when it is not empty. The control's
// own line calls count wrapped rows, so lines are found in its text instead.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "programming/log.h"

class EditLog : public Log {
 public:
  explicit EditLog(HWND edit) : edit_(edit) {}

  void Clear() override;
  void AddLine(std::string_view text) override;
  int Count() const override;
  std::string Line(int n) const override;
  void SetLine(int n, std::string_view text) override;

  // All lines at once, in one edit of the control, and read back at once.
  void SetLines(const std::vector<std::string>& lines);
  std::vector<std::string> Lines() const;

 private:
  std::wstring Text() const;
  // Where line n stands in text, without its CR LF; false when there is no line n.
  static bool FindLine(const std::wstring& text, int n, std::size_t& begin, std::size_t& end);
  void ReplaceRange(std::size_t begin, std::size_t end, const std::wstring& with);

  HWND edit_;
};

// Keeps a window from painting while a batch of edits goes in, and repaints it once after.
class RedrawPause {
 public:
  explicit RedrawPause(HWND window);
  ~RedrawPause();
  RedrawPause(const RedrawPause&) = delete;
  RedrawPause& operator=(const RedrawPause&) = delete;

 private:
  HWND window_;
};
