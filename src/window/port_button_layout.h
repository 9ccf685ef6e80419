// Where the two port buttons sit and how wide they grow for a chosen port's name, in pixels at
// 96 dpi; each window scales them to its resolution. COM1's button ends where COM2's begins: a
// child window takes the clicks over the whole of its rectangle, so one that reached into its
// neighbour would take the clicks on that one's circle and cover its drawing.
#pragma once

struct PortButtonPlace {
  int Left, Top, Width;
  int MaxWidth;  // COM1 stops at COM2; COM2 may grow to the Log's right edge
};

inline constexpr PortButtonPlace PortButtonPlaces[2] = {{336, 240, 56, 56}, {392, 240, 57, 73}};

inline const PortButtonPlace& PortButtonPlaceOf(int port) { return PortButtonPlaces[port == 1 ? 0 : 1]; }

// A button's width for a caption, and the room its caption has there, from the widths of the
// caption and of the button's own "COM1" or "COM2" in the button's font; all at one scale, with
// the button's own and largest width already scaled. The button keeps the margin its own name
// leaves; a caption wider than the room is cut with an ellipsis by the window.
struct PortButtonFit {
  int Width;
  int CaptionRoom;
};

inline PortButtonFit FitPortButton(int ownWidth, int maxWidth, int captionWidth, int ownCaptionWidth) {
  const int margin = ownWidth - ownCaptionWidth;
  int width = margin + captionWidth;
  if (width < ownWidth) width = ownWidth;
  if (width > maxWidth) width = maxWidth;
  return {width, width - margin};
}
