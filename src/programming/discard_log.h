// A Log nobody reads.
#pragma once

#include "log.h"

// Where a dump goes when nobody reads it: holds nothing, so a loader builds no text for it.
class DiscardLog final : public Log {
 public:
  void Clear() override {}
  void AddLine(std::string_view) override {}
  int Count() const override { return 0; }
  std::string Line(int) const override { return {}; }
  void SetLine(int, std::string_view) override {}
  bool KeepsLines() const override { return false; }
};
