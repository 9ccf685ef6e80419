/*
 * Prints one prefixed line to stderr and flushes it.
 */
#include "window_texts.h"

#include <cstdio>

void ReportToTerminal(const std::string& text) {
  std::fprintf(stderr, "zelkaro: %s\n", text.c_str());
  std::fflush(stderr);
}
