/*
 * Builds one JSON object as text, field by field. Each Add first calls Name, which writes the
 * separating comma and the quoted key, then appends its value to body_; the braces are added only
 * by Text. JsonQuoted serves keys and text values alike, and leans on Utf8Length to tell which
 * bytes above 0x7F may be copied as they are.
 */
#include "json_text.h"

#include <cmath>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  std::size_t length;
  std::uint32_t code;
  // C0 and C1 are left out because they could only begin overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = code << 6 | (at(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", c);
      out += code;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const std::size_t length = Utf8Length(text, i)) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    } else {
      // Only this one byte is replaced; the scan resumes at the next, so E9 followed by a space
      // keeps the space.
      out += "\\ufffd";  // a byte that is not UTF-8 (a name in another encoding)
    }
    ++i;
  }
  return out + "\"";
}

void JsonObject::Name(std::string_view name) {
  if (!body_.empty()) body_ += ",";
  body_ += JsonQuoted(name) + ":";
}

JsonObject& JsonObject::Add(std::string_view name, std::string_view text) {
  Name(name);
  body_ += JsonQuoted(text);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view name, bool value) {
  Name(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::Add(std::string_view name, std::int64_t value) {
  Name(name);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Add(std::string_view name, double value) {
  Name(name);
  char text[32];
  // JSON has no NaN or infinity, so either is written as 0.000.
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(value) ? value : 0.0);
  body_ += text;
  return *this;
}

JsonObject& JsonObject::Add(std::string_view name, const std::vector<std::uint16_t>& values) {
  Name(name);
  body_ += "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) body_ += ",";
    body_ += std::to_string(values[i]);
  }
  body_ += "]";
  return *this;
}

JsonObject& JsonObject::AddNull(std::string_view name) {
  Name(name);
  body_ += "null";
  return *this;
}
