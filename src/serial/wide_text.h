// Windows only. Every text of the program is UTF-8; Windows' wide calls take and give UTF-16.
// Here, the lowest layer that calls Windows, so every layer above converts the same way.
#pragma once

#include <string>
#include <string_view>

std::wstring Widen(std::string_view utf8);
// Also takes a null-terminated wchar_t*, which ends the text.
std::string Narrow(std::wstring_view utf16);
