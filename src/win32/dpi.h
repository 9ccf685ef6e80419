// The resolution a window is drawn at, and the frame a client area needs at it. Windows 10 (1607)
// brought the calls that tell it per window; they are looked up when first used, so the program
// still starts on older systems, where the whole screen has one resolution.
#pragma once

#include <windows.h>

// The resolution the layout and fonts are given at: 100 %.
constexpr UINT DefaultDpi = 96;

// The window's resolution: its monitor's for a program aware of each monitor's, else the system's.
UINT WindowDpi(HWND window);

// A length given at 96 dpi, at this resolution (rounded to the nearest pixel).
inline int ScaledForDpi(int pixelsAt96, UINT dpi) { return MulDiv(pixelsAt96, static_cast<int>(dpi), DefaultDpi); }

// The outer size of a window of this style whose client area is width x height, with its frame
// drawn at this resolution.
SIZE WindowSizeForClient(int width, int height, DWORD style, UINT dpi);

// Sizes the window, where it is, so that its client area is width x height: first from the frame
// at this resolution, then by what the frame really drew (a program the system scales for it, or
// a frame that has not followed the resolution yet, draws another one).
void SizeClientArea(HWND window, int width, int height, UINT dpi);
