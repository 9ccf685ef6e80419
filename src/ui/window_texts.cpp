#include "window_texts.h"

#include <cstdio>

const char* CommandToolTip(CommandKind kind) {
  switch (kind) {
    case CommandKind::FlashHex: return "Load an Intel HEX file and flash it (or drop a .hex file on the window)";
    case CommandKind::FlashBin: return "Load a raw binary image and flash it (or drop a .bin file on the window)";
    case CommandKind::Erase: return "Erase the chip";
  }
  return "";
}

void ReportToTerminal(const std::string& text) {
  std::fprintf(stderr, "zelkaro: %s\n", text.c_str());
  std::fflush(stderr);
}
