// A Log that is just a list of lines.
#pragma once

#include <string>
#include <vector>

#include "log.h"

// Keeps the log in a vector, with lines numbered from 0. Reading outside the range gives an empty
// string and SetLine there does nothing, so only AddLine makes the log grow.
class VectorLog : public Log {
 public:
  std::vector<std::string> Lines;

  void Clear() override { Lines.clear(); }
  void AddLine(std::string_view text) override { Lines.emplace_back(text); }
  int Count() const override { return static_cast<int>(Lines.size()); }
  std::string Line(int n) const override { return InRange(n) ? Lines[n] : std::string(); }
  void SetLine(int n, std::string_view text) override {
    if (InRange(n)) Lines[n] = text;
  }

 private:
  bool InRange(int n) const { return n >= 0 && n < Count(); }
};
