// Where status texts and hex dumps go: the window's memo, or a plain list of lines in tests.
// Lines are numbered from 0; a Log holds 0 lines when empty.
#pragma once

#include <string>
#include <string_view>

// A dump that goes on once the Log holds more than this many lines starts a fresh page.
inline constexpr int LogPageLines = 260;

class Log {
 public:
  virtual ~Log() = default;
  virtual void Clear() = 0;
  virtual void AddLine(std::string_view text) = 0;  // a new line at the end
  virtual int Count() const = 0;
  virtual std::string Line(int n) const = 0;  // empty when n is out of range
  virtual void SetLine(int n, std::string_view text) = 0;  // ignored when n is out of range
  // False for a Log nobody reads: writers may then skip building its text.
  virtual bool KeepsLines() const { return true; }
};

