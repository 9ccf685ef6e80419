// Runs a function on the window's thread for a worker and waits until it has run: a command's
// worker asks for a file or an answer this way, and the dialog comes up on the window's thread.
#pragma once

#include <windows.h>

#include <functional>

// The private message that carries the call; the window's procedure hands it to RunGuiCall.
inline constexpr UINT WM_GUI_CALL = WM_APP + 1;

// From the worker: sends the call to the window and waits. False when the window has gone and
// the call did not run.
bool CallOnGuiThread(HWND window, const std::function<void()>& call);

// In the window's procedure, for WM_GUI_CALL.
LRESULT RunGuiCall(LPARAM call);
