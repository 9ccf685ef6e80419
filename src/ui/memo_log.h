// The Log on a QPlainTextEdit, with the line model of a classic memo: every line ends with a
// newline, and text after the last newline is a line only when it is not empty.
#pragma once

#include <string>
#include <string_view>

#include "programming/log.h"

class QPlainTextEdit;
class QTextDocument;

class MemoLog : public Log {
 public:
  explicit MemoLog(QPlainTextEdit& memo);

  void Clear() override;
  void AddLine(std::string_view text) override;
  int Count() const override;
  std::string Line(int n) const override;
  void SetLine(int n, std::string_view text) override;

 private:
  // Works on document blocks through cursors: a dump rewrites its last line once per byte,
  // so no operation may copy the whole text.
  QTextDocument& Document() const;
  bool InRange(int n) const { return n >= 0 && n < Count(); }

  QPlainTextEdit& memo_;
};
