/*
 * Defaults a window may override: the memo copied line by line in order, and ListSerialPorts'
 * result unchanged.
 */
#include "window_host.h"

std::vector<std::string> WindowHost::MemoLines() {
  const Log& memo = Memo();
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(memo.Count()));
  for (int n = 0; n < memo.Count(); ++n) lines.push_back(memo.Line(n));
  return lines;
}

std::vector<SerialPortInfo> WindowHost::ListPorts() { return ListSerialPorts(); }
