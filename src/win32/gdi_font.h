// An HFONT deleted when it goes.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

struct FontDeleter {
  void operator()(HFONT font) const { DeleteObject(font); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// A font of the given height in pixels (negative: the character height, as a font's size is
// given at 96 dots per inch).
inline UniqueFont PixelFont(const wchar_t* face, int height, DWORD charset, DWORD pitchAndFamily = DEFAULT_PITCH | FF_DONTCARE) {
  return UniqueFont(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitchAndFamily, face));
}
