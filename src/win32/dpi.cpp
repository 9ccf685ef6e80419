/*
 * Finds a window's resolution and converts a wanted client size into an outer window size. The
 * per-window system calls are looked up by name in user32.dll, and a system-wide answer takes over
 * when the lookup or the call fails. SizeClientArea starts from the calculated size, then measures
 * the result and corrects it once.
 */
#include "dpi.h"

namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

template <typename Call>
Call User32Call(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

}  // namespace

UINT WindowDpi(HWND window) {
  // Looked up once per process; a null result is kept too.
  static const auto getDpiForWindow = User32Call<GetDpiForWindowCall>("GetDpiForWindow");
  if (getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
  }
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : DefaultDpi;
}

SIZE WindowSizeForClient(int width, int height, DWORD style, UINT dpi) {
  static const auto adjustForDpi = User32Call<AdjustWindowRectExForDpiCall>("AdjustWindowRectExForDpi");
  RECT outer{0, 0, width, height};
  if (adjustForDpi == nullptr || !adjustForDpi(&outer, style, FALSE, 0, dpi)) {
    // Start again from the bare client size, whatever the failed call left in outer.
    outer = {0, 0, width, height};
    AdjustWindowRectEx(&outer, style, FALSE, 0);  // the frame at the system's resolution
  }
  return {outer.right - outer.left, outer.bottom - outer.top};
}

void SizeClientArea(HWND window, int width, int height, UINT dpi) {
  constexpr UINT where = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  const SIZE outer = WindowSizeForClient(width, height, style, dpi);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, where);
  RECT client{};
  RECT drawn{};
  if (!GetClientRect(window, &client) || !GetWindowRect(window, &drawn)) return;
  if (client.right == width && client.bottom == height) return;
  // Adds what the client area lacks: with 400 wanted and 396 drawn in a window 412 wide, the new
  // width is 412 + 400 - 396 = 416.
  SetWindowPos(window, nullptr, 0, 0, drawn.right - drawn.left + width - client.right,
               drawn.bottom - drawn.top + height - client.bottom, where);
}
