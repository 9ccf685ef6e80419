#include "gui_calls.h"

namespace {

// Tells a call that ran from a window that has gone, where SendMessageW also gives 0.
constexpr LRESULT CallRan = 1;

}  // namespace

bool CallOnGuiThread(HWND window, const std::function<void()>& call) {
  // SendMessageW blocks this thread until the window's thread has handled the message; that
  // thread handles it inside its message loop, or inside a dialog's modal loop.
  return SendMessageW(window, WM_GUI_CALL, 0, reinterpret_cast<LPARAM>(&call)) == CallRan;
}

LRESULT RunGuiCall(LPARAM call) {
  (*reinterpret_cast<const std::function<void()>*>(call))();
  return CallRan;
}
