// Launch to first shown: zelkaro's window against an empty Qt widget, each started as a whole
// process under an X server of this benchmark's own, alternately, until the X server maps its
// window; medians of the pairs.
// Usage: window_launch [zelkaro to measure instead of the one built with it, e.g. main's]
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_support.h"
#include "timing.h"

using namespace bench;
namespace fs = std::filesystem;

namespace {

constexpr int Runs = 21;
constexpr int PollMs = 20'000;

std::string Cookie() {
  std::random_device random;
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(random() & 0xFF));
    hex += digits;
  }
  return hex;
}

void RunOrThrow(const std::vector<std::string>& argv) {
  if (test_process::RunTool(argv).ExitCode != 0) throw std::runtime_error(test_process::CommandText(argv) + " failed");
}

// Xvfb on a free display, reachable only through the socket and with this cookie; DISPLAY and
// XAUTHORITY point this process and its children at it.
class PrivateXServer {
 public:
  explicit PrivateXServer(const fs::path& dir) {
    const std::string cookie = Cookie();
    const std::string auth = (dir / "xauthority").string();
    RunOrThrow({"xauth", "-f", auth, "add", ":0", ".", cookie});  // the server reads every entry
    test_process::Pipe display = test_process::MakePipe();
    test_process::Launch launch;
    launch.argv = {"Xvfb", "-displayfd", "3", "-auth", auth, "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    launch.err = test_process::Output::Discard;
    launch.fd3 = display.write.Get();
    server_ = std::make_unique<test_process::ChildProcess>(launch);
    display.write.Reset();
    test_process::LineReader reader(std::move(display.read));
    const auto number = reader.Next(std::chrono::seconds(15));
    if (!number || number->empty()) throw std::runtime_error("Xvfb reported no display");
    RunOrThrow({"xauth", "-f", auth, "add", ":" + *number, ".", cookie});  // the entry clients look up
    ::setenv("DISPLAY", (":" + *number).c_str(), 1);
    ::setenv("XAUTHORITY", auth.c_str(), 1);
  }

 private:
  std::unique_ptr<test_process::ChildProcess> server_;
};

// Sees every top-level window the X server maps.
class MapWatch {
 public:
  MapWatch() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot connect to the X server");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }
  ~MapWatch() { xcb_disconnect(connection_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  void Forget() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
  }

  // True once a top-level window was mapped; false when none was in time.
  bool WaitForMap() {
    const auto deadline = Clock::now() + std::chrono::milliseconds(PollMs);
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                            reinterpret_cast<xcb_map_notify_event_t*>(event)->event == root_;
        std::free(event);
        if (mapped) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || xcb_connection_has_error(connection_)) return false;
      pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
      ::poll(&ready, 1, static_cast<int>(left));
    }
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

double LaunchMs(MapWatch& watch, const std::string& program, const fs::path& home) {
  test_process::Launch launch;
  launch.argv = {program};
  launch.env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                "ZELKARO_COM1=" + (home / "no-com1").string(), "ZELKARO_COM2=" + (home / "no-com2").string(),
                "QT_QPA_PLATFORM=xcb"};
  launch.err = test_process::Output::Discard;
  watch.Forget();
  const auto start = Clock::now();
  test_process::ChildProcess child(launch);
  if (!watch.WaitForMap()) throw std::runtime_error(program + " showed no window in time");
  const double ms = MsSince(start);
  child.Stop();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : ZELKARO_PROGRAM;
  try {
    TempDir dir;
    PrivateXServer server(dir.Path());
    MapWatch watch;
    std::vector<double> ours;
    std::vector<double> peer;
    LaunchMs(watch, program, dir.Path());  // both once, so that neither pays for cold caches
    LaunchMs(watch, EMPTY_WINDOW_PROGRAM, dir.Path());
    for (int i = 0; i < Runs; ++i) {  // each first every other time: warm caches fall on both alike
      if (i % 2 == 0) ours.push_back(LaunchMs(watch, program, dir.Path()));
      peer.push_back(LaunchMs(watch, EMPTY_WINDOW_PROGRAM, dir.Path()));
      if (i % 2 != 0) ours.push_back(LaunchMs(watch, program, dir.Path()));
    }
    const double a = Summarize(ours).median;
    const double b = Summarize(peer).median;
    return Row("zelkaro window launch to shown / an empty Qt widget's", Format("%.1f / %.1f ms", a, b) + Format(" = %.2f", a / b),
               "<= 2", a / b <= 2)
               ? EXIT_SUCCESS
               : EXIT_FAILURE;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "window_launch: %s\n", error.what());
    return EXIT_FAILURE;
  }
}
