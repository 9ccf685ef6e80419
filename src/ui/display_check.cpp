/*
 * Tests the display with a trial X connection that is closed again straight away. An empty result
 * lets the window go ahead; otherwise the caller gets the whole message, ready to print.
 */
#include "display_check.h"

#include <cstdlib>
#include <string_view>

#include <xcb/xcb.h>

namespace {

std::string_view Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::optional<std::string> NoDisplayMessage() {
  // Another platform chosen on purpose (offscreen, vnc, wayland) is Qt's to check.
  const std::string_view platform = Env("QT_QPA_PLATFORM");
  if (!platform.empty() && !platform.starts_with("xcb")) return std::nullopt;
  const std::string_view display = Env("DISPLAY");
  std::string why;
  if (display.empty()) {
    why = "there is no display to show the window on (DISPLAY is not set)";
  } else {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    // xcb_connect returns an object even when it fails, so both outcomes are disconnected, after
    // the error was read from it.
    xcb_disconnect(connection);
    if (reached) return std::nullopt;
    why = "the display " + std::string(display) + " cannot be reached";
  }
  return "zelkaro: " + why +
         ".\nRun the window on a virtual display with \"xvfb-run -a zelkaro\", or flash from a terminal "
         "with zelkaro-cli.";
}
