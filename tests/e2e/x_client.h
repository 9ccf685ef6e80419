// A small X client for the end-to-end tests: what a desktop asks of a window. The ping is the
// one a window manager sends to decide whether to offer "Force quit": only a GUI thread that
// runs its event loop answers it. Close is the window manager's close request (the title bar's
// X), and Grab reads what the window shows now.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace e2e {

class XClient {
 public:
  XClient();  // connects to $DISPLAY; throws std::runtime_error
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // How long the window took to answer a _NET_WM_PING, or nullopt when it did not in time.
  std::optional<std::chrono::microseconds> Ping(std::uint32_t window, std::chrono::milliseconds timeout);
  // WM_DELETE_WINDOW, as a window manager sends when the user closes the window.
  void RequestClose(std::uint32_t window);
  // The pixels of a part of the window, as the X server holds them now.
  std::vector<std::uint8_t> Grab(std::uint32_t window, int x, int y, int width, int height);
  // The window's title (_NET_WM_NAME, UTF-8).
  std::string Title(std::uint32_t window);

 private:
  std::uint32_t Atom(const char* name);
  void SendProtocolMessage(std::uint32_t window, std::uint32_t protocol, std::uint32_t stamp);

  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint32_t pings_ = 0;
};

}  // namespace e2e
