#pragma once

#include <windows.h>

#include <string>

#include "serial/wide_text.h"

// A window's or control's text (GetWindowTextW), whole.
std::wstring WindowText(HWND window);
