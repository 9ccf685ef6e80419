/*
 * Guards the lines, the set of edited indices and the reset flag with one mutex, which each
 * LiveLog method after construction takes for its whole run. Writers record what they touch;
 * TakeChanges copies those lines out and starts afresh. The mutex is not recursive, so these
 * methods must not call one another.
 */
#include "live_log.h"

LiveLog::LiveLog(std::vector<std::string> lines) : lines_(std::move(lines)) {}

void LiveLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  changed_.clear();
  reset_ = true;
}

void LiveLog::AddLine(std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(text);
  // While a reset is pending, TakeChanges hands out all lines, so single indices need no record.
  if (!reset_) changed_.insert(static_cast<int>(lines_.size()) - 1);
}

int LiveLog::Count() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(lines_.size());
}

std::string LiveLog::Line(int n) const {
  std::lock_guard lock(mutex_);
  return n >= 0 && n < static_cast<int>(lines_.size()) ? lines_[n] : std::string();
}

void LiveLog::SetLine(int n, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (n < 0 || n >= static_cast<int>(lines_.size())) return;
  lines_[n] = text;
  if (!reset_) changed_.insert(n);
}

LiveLog::Changes LiveLog::TakeChanges() {
  std::lock_guard lock(mutex_);
  Changes changes;
  changes.Reset = reset_;
  if (reset_) {
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) changes.Lines.emplace_back(i, lines_[i]);
  } else {
    for (const int i : changed_) changes.Lines.emplace_back(i, lines_[i]);
  }
  reset_ = false;
  changed_.clear();
  return changes;
}

std::vector<std::string> LiveLog::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void ApplyLineChanges(const std::vector<std::pair<int, std::string>>& lines, Log& memo) {
  int count = memo.Count();
  for (const auto& [index, text] : lines) {
    if (index < count) {
      memo.SetLine(index, text);
    } else {
      // The index is not used here, so added lines must come ascending and without gaps: with 2
      // lines held, indices 1, 2, 3 replace one and add two.
      memo.AddLine(text);
      ++count;
    }
  }
}
