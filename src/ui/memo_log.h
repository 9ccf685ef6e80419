// The Log on a QPlainTextEdit, with the line model of a classic memo: every line ends with a
// newline, and text after the last newline is a line only when it is not empty.
#pragma once

#include <string>
#include <string_view>

#include <QTextCursor>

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

  // Brings line n into view with the caret on it, as a classic memo does for the line it
  // just added: a dump that grows below the visible lines is followed.
  void ShowLine(int n);

  // Lays out what changed since the last call. The window calls it when a handler ends,
  // before the memo is painted again.
  void Flush();

 private:
  // Works on document blocks through cursors: a dump rewrites its last line once per byte,
  // so no operation may copy the whole text.
  QTextDocument& Document() const;
  bool InRange(int n) const { return n >= 0 && n < Count(); }
  // Edits made inside one open edit block are laid out once, at Flush: laid out one by one,
  // each costs tens of microseconds and a 5001-byte dump makes thousands of them.
  QTextCursor& Editor();

  QPlainTextEdit& memo_;
  QTextCursor editor_;
  bool editing_ = false;
};
