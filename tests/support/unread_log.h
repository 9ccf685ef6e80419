// A Log nobody reads, as DiscardLog is, that counts what is written to it all the same: a loader
// must not build dump text for it.
#pragma once

#include <string>

#include "programming/log.h"

class UnreadLog : public Log {
 public:
  int Writes = 0;

  void Clear() override { ++Writes; }
  void AddLine(std::string_view) override { ++Writes; }
  int Count() const override { return 0; }
  std::string Line(int) const override { return {}; }
  void SetLine(int, std::string_view) override { ++Writes; }
  bool KeepsLines() const override { return false; }
};
