// A Log that a command writes on its own thread while a front end shows it on another: the
// command edits these lines, and the front end takes what changed since it last looked and
// applies it to its memo, as often as it repaints. What is held stays bounded by the lines
// themselves, however many edits a load makes.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "log.h"

class LiveLog : public Log {
 public:
  explicit LiveLog(std::vector<std::string> lines = {});

  void Clear() override;
  void AddLine(std::string_view text) override;
  int Count() const override;
  std::string Line(int n) const override;
  void SetLine(int n, std::string_view text) override;

  struct Changes {
    // The front end's lines are to be replaced by Lines as a whole (indices 0, 1, …).
    bool Reset = false;
    // Lines to replace, or past the front end's last line to add, in ascending order.
    std::vector<std::pair<int, std::string>> Lines;
    bool Empty() const { return !Reset && Lines.empty(); }
  };
  // What changed since the last call.
  Changes TakeChanges();
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool reset_ = false;
  std::set<int> changed_;
};

// A front end's part of Changes after any Reset: each line replaced, or added past the end.
void ApplyLineChanges(const std::vector<std::pair<int, std::string>>& lines, Log& memo);
