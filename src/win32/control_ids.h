// The window's controls by name, as the IDs of its child windows: what GetDlgItem finds them by,
// the window itself and tests from outside alike.
#pragma once

namespace ControlId {
enum : int {
  FlashHex = 101,
  Memo1,
  RadioButton1,
  RadioButton2,
  Erase,
  FlashBin,
  Label1,
  ProgressBar1,
  Memo1Name,  // the hidden label that names the memo for screen readers
};
}  // namespace ControlId

// The window class of the main window, for FindWindowW.
inline constexpr const wchar_t* Form1ClassName = L"ZelkaroForm1";
