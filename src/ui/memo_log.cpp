#include "memo_log.h"

#include <QPlainTextEdit>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A block's length counts its separator, so an empty block has length 1.
bool IsEmpty(const QTextBlock& block) { return block.length() <= 1; }

}  // namespace

MemoLog::MemoLog(QPlainTextEdit& memo) : memo_(memo) {}

QTextDocument& MemoLog::Document() const { return *memo_.document(); }

QTextCursor& MemoLog::Editor() {
  if (!editing_) {
    editor_ = QTextCursor(&Document());
    editor_.beginEditBlock();
    editing_ = true;
  }
  return editor_;
}

void MemoLog::Flush() {
  if (!editing_) return;
  editing_ = false;
  editor_.endEditBlock();
}

void MemoLog::Clear() {
  QTextCursor& editor = Editor();
  editor.select(QTextCursor::Document);
  editor.removeSelectedText();
}

void MemoLog::AddLine(std::string_view text) {
  QString line = FromUtf8(text);
  // A last line without its newline is ended first, as a memo does.
  if (!IsEmpty(Document().lastBlock())) line.prepend(u'\n');
  line.append(u'\n');
  QTextCursor& editor = Editor();
  editor.movePosition(QTextCursor::End);
  editor.insertText(line);
}

int MemoLog::Count() const {
  // The document always ends in a block; an empty one there is only the end of the last line.
  const int blocks = Document().blockCount();
  return IsEmpty(Document().lastBlock()) ? blocks - 1 : blocks;
}

std::string MemoLog::Line(int n) const {
  if (!InRange(n)) return {};
  return Document().findBlockByNumber(n).text().toUtf8().toStdString();
}

void MemoLog::SetLine(int n, std::string_view text) {
  if (!InRange(n)) return;
  QTextCursor& editor = Editor();
  const QTextBlock block = Document().findBlockByNumber(n);
  editor.setPosition(block.position());
  editor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  editor.insertText(FromUtf8(text));
}

void MemoLog::ShowLine(int n) {
  if (!InRange(n)) return;
  Flush();
  memo_.setTextCursor(QTextCursor(Document().findBlockByNumber(n)));
  memo_.ensureCursorVisible();
}
