// The core's texts are UTF-8; Windows' wide calls take UTF-16.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A window's or control's text (GetWindowTextW), whole.
std::wstring WindowText(HWND window);
