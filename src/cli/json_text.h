// Just enough JSON for one object per line: quoted strings that stay valid UTF-8 whatever a
// file name holds, and an object built field by field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string JsonQuoted(std::string_view text);

class JsonObject {
 public:
  JsonObject& Add(std::string_view name, std::string_view text);
  JsonObject& Add(std::string_view name, const char* text) { return Add(name, std::string_view(text)); }
  JsonObject& Add(std::string_view name, bool value);
  JsonObject& Add(std::string_view name, std::int64_t value);
  JsonObject& Add(std::string_view name, double value);
  JsonObject& Add(std::string_view name, const std::vector<std::uint16_t>& values);
  JsonObject& AddNull(std::string_view name);
  // null for an empty text: a field that is always there, with or without a value.
  JsonObject& AddOrNull(std::string_view name, std::string_view text) {
    return text.empty() ? AddNull(name) : Add(name, text);
  }
  std::string Text() const { return body_.empty() ? "{}" : "{" + body_ + "}"; }

 private:
  void Name(std::string_view name);
  std::string body_;
};
