#include "access_keys.h"

#include <cctype>

std::string CommandCaption(CommandKind kind) {
  switch (kind) {
    case CommandKind::FlashHex: return "&Flash hex";
    case CommandKind::FlashBin: return "Flash &bin";
    case CommandKind::Erase: return "&Erase";
  }
  return "&Erase";
}

char AccessKeyOf(const std::string& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
    ++i;
  }
  return 0;
}

std::string PortCaption(const std::string& name) {
  std::string caption;
  for (const char c : name) {
    if (c == '&') caption += '&';
    caption += c;
  }
  return caption;
}

std::string WithoutAccessKey(const std::string& caption) {
  std::string text;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    text += caption[i];
  }
  return text;
}
