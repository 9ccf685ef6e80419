/*
 * Refuses just an empty pattern and a bare "usb:"; any other text passes.
 */
#include "plug_pattern.h"

std::string PlugPatternProblem(const std::string& pattern) {
  if (pattern.empty()) return "--match: needs a pattern (usb:VID:PID, usb:SERIAL or a by-id glob)";
  if (pattern == "usb:") return "--match: \"usb:\" needs a VID:PID or a USB serial after it";
  return {};
}
