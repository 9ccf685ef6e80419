/*
 * Plays the window manager's part towards a window under test over one xcb connection, opened in
 * the constructor and closed in the destructor. Ping and RequestClose both send through
 * SendProtocolMessage, which wraps a protocol atom in a WM_PROTOCOLS client message. Ping then
 * reads the event queue for the window's answer, which arrives there because the constructor
 * selected events on the root window. Failing to connect, to intern an atom or to read pixels
 * throws; a missing title reply gives an empty string, and a connection lost during Ping gives
 * nullopt.
 */
#include "x_client.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <xcb/xcb.h>

namespace e2e {

namespace {

// xcb allocates replies and events with malloc, so the owner must release them with free, not
// delete.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> Own(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

}  // namespace

XClient::XClient() : connection_(xcb_connect(nullptr, nullptr)) {
  // xcb_connect returns an object even when it fails, so the error is asked for separately. The
  // object is released here because the destructor does not run after a throwing constructor.
  if (xcb_connection_has_error(connection_) != 0) {
    xcb_disconnect(connection_);
    throw std::runtime_error("cannot connect to the X server");
  }
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  // A window answers a ping by sending it on to the root window, where a window manager listens.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);
}

XClient::~XClient() { xcb_disconnect(connection_); }

std::uint32_t XClient::Atom(const char* name) {
  const auto reply = Own(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  if (!reply) throw std::runtime_error(std::string("cannot intern the atom ") + name);
  return reply->atom;
}

void XClient::SendProtocolMessage(std::uint32_t window, std::uint32_t protocol, std::uint32_t stamp) {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = Atom("WM_PROTOCOLS");
  message.data.data32[0] = protocol;
  message.data.data32[1] = stamp;
  message.data.data32[2] = window;
  // With an empty event mask the server delivers the message to the client that created the
  // window, whatever events that client selected.
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  xcb_flush(connection_);
}

std::optional<std::chrono::microseconds> XClient::Ping(std::uint32_t window, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const std::uint32_t ping = Atom("_NET_WM_PING");
  const std::uint32_t stamp = 1000 + ++pings_;  // tells this answer from a late one to an earlier ping
  const auto start = Clock::now();
  SendProtocolMessage(window, ping, stamp);
  for (;;) {
    // The queue is drained before poll sleeps: events xcb has already read from the socket would
    // not make it readable again.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
      const auto event = Own(raw);
      // The server sets the top bit on events made by SendEvent, as the answer is, so it is masked
      // off before the comparison.
      if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) continue;
      const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
      if (answer->data.data32[0] == ping && answer->data.data32[1] == stamp)
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
    }
    if (xcb_connection_has_error(connection_) != 0) return std::nullopt;
    const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // A negative timeout would make poll wait without end. With 100 ms allowed and 99.6 ms gone,
    // the truncated 99 leaves 1 ms, so poll is not called with zero either.
    if (left.count() <= 0) return std::nullopt;
    pollfd wake{xcb_get_file_descriptor(connection_), POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(left.count()));
  }
}

void XClient::RequestClose(std::uint32_t window) {
  SendProtocolMessage(window, Atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME);
}

std::vector<std::uint8_t> XClient::Grab(std::uint32_t window, int x, int y, int width, int height) {
  const auto reply = Own(xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      nullptr));
  if (!reply) throw std::runtime_error("cannot read the window's pixels");
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  return {data, data + xcb_get_image_data_length(reply.get())};
}

std::string XClient::Title(std::uint32_t window) {
  // The length is in units of four bytes, so at most 4096 bytes of title are read. A window
  // without the property still yields a reply, of length zero, and so an empty title.
  const auto reply = Own(xcb_get_property_reply(
      connection_, xcb_get_property(connection_, 0, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 1024),
      nullptr));
  if (!reply) return {};
  const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
  return {text, text + xcb_get_property_value_length(reply.get())};
}

}  // namespace e2e
