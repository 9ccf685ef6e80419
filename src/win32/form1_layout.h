// Where the window's controls sit, in pixels at 96 dpi (100 %): at any other resolution every
// position, size and font height is this one scaled, so the layout keeps its proportions.
#pragma once

#include "control_ids.h"
#include "window/port_button_layout.h"

// The client area a 492 x 298 window has with the classic sizing frame (4 px borders, a 19 px
// caption): the controls were laid out in it, so it stays this size whatever the frame is today
// (the window's own frame is a fixed one, 2 px narrower each way).
constexpr int Form1ClientWidth = 484;
constexpr int Form1ClientHeight = 271;

// The window's own font and the memo's, as character heights in pixels.
constexpr int Form1FontHeight = 11;
constexpr int Memo1FontHeight = 11;

// Lets a hint on the label break into lines.
constexpr int TooltipMaxWidth = 400;

struct ControlPlace {
  int Id;
  int Left, Top, Width, Height;
};

inline constexpr ControlPlace Form1Layout[] = {
    {ControlId::FlashHex, 16, 232, 89, 25},
    {ControlId::Memo1Name, 16, 16, 0, 0},  // never shown
    {ControlId::Memo1, 16, 16, 449, 209},
    // Drawn 9 px tall, too short for the indicator and the text: only the height grows. Their
    // widths follow their captions (FitPortButtons).
    {ControlId::RadioButton1, PortButtonPlaces[0].Left, PortButtonPlaces[0].Top, PortButtonPlaces[0].Width, 16},
    {ControlId::RadioButton2, PortButtonPlaces[1].Left, PortButtonPlaces[1].Top, PortButtonPlaces[1].Width, 16},
    {ControlId::Erase, 224, 232, 89, 25},
    {ControlId::FlashBin, 120, 232, 89, 25},
    // Sized to its caption whenever it changes: this is its place and its size while blank.
    {ControlId::Label1, 352, 256, 3, 13},
    // The strip under the three buttons is free; Label1 and the port buttons stay clear of it.
    {ControlId::ProgressBar1, 16, 259, 297, 10},
};
