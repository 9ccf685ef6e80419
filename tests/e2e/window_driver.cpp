#include "window_driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "hex_producers.h"

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

struct ToolRun {
  int Status = -1;  // the wait status; -1 when the tool did not finish in time
  std::vector<std::string> Lines;
};

// An X tool with an argument vector, its output collected, ended when it overstays.
ToolRun XTool(const char* program, const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  Launch launch;
  launch.argv = {program};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.out = Output::Pipe;
  ChildProcess tool(launch);
  const auto deadline = Clock::now() + timeout;
  ToolRun run;
  while (auto line = tool.Stdout().Next(std::chrono::milliseconds(RemainingMs(deadline))))
    run.Lines.push_back(*line);
  if (!tool.Stdout().Ended()) return run;  // the destructor ends it
  if (const auto status = tool.WaitExit(std::chrono::milliseconds(RemainingMs(deadline) + 1000)))
    run.Status = *status;
  return run;
}

ToolRun Xdotool(const std::vector<std::string>& args, std::chrono::milliseconds timeout = Patience) {
  return XTool("xdotool", args, timeout);
}

bool Succeeded(const ToolRun& run) { return run.Status >= 0 && WIFEXITED(run.Status) && WEXITSTATUS(run.Status) == 0; }

// X's primary selection as text; empty when nothing came back.
std::string PrimarySelection() {
  const ToolRun run = XTool("xclip", {"-o", "-selection", "primary"}, std::chrono::seconds(2));
  std::string text;
  for (const auto& line : run.Lines) text += (text.empty() ? "" : "\n") + line;
  return Succeeded(run) ? text : std::string();
}

std::vector<std::string> WindowIds(const ToolRun& run) {
  std::vector<std::string> ids;
  for (const auto& line : run.Lines)
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
  return ids;
}

// Visible windows of one process with a name; --all because xdotool otherwise takes a window
// that meets any one of the conditions. --sync waits until there is at least one.
std::vector<std::string> SearchArgs(bool sync, pid_t pid, const std::string& nameRegex) {
  std::vector<std::string> args{"search"};
  if (sync) args.push_back("--sync");
  args.insert(args.end(), {"--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", nameRegex});
  return args;
}

struct ClientPoint {
  int x;
  int y;
};

// The buttons' centres (89 x 25) and the radio buttons' indicators, from the known positions.
ClientPoint PointOf(Control control) {
  switch (control) {
    case Control::FlashHex: return {16 + 44, 232 + 12};
    case Control::FlashBin: return {120 + 44, 232 + 12};
    case Control::Erase: return {224 + 44, 232 + 12};
    case Control::Com1: return {336 + 7, 240 + 8};
    case Control::Com2: return {392 + 7, 240 + 8};
  }
  throw std::logic_error("unknown control");
}

}  // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

namespace {

// A cookie only this test program holds: with it in -auth, no other program on the machine can
// connect to the server, type into it or read it. One wildcard entry (any address, any display)
// serves the server and every client started with XAUTHORITY pointing at it.
fs::path WritePrivateCookie() {
  std::string folder = (fs::temp_directory_path() / "zelkaro-xauth-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) Fail("cannot make a folder for the X cookie");
  const fs::path file = fs::path(folder) / "cookie";
  std::ifstream random("/dev/urandom", std::ios::binary);
  char cookie[16];
  if (!random.read(cookie, sizeof cookie)) throw std::runtime_error("cannot read /dev/urandom for the X cookie");
  const std::string name = "MIT-MAGIC-COOKIE-1";
  std::string entry{'\xFF', '\xFF', 0, 0, 0, 0, 0, static_cast<char>(name.size())};
  entry += name;
  entry += {0, static_cast<char>(sizeof cookie)};
  entry.append(cookie, sizeof cookie);
  std::ofstream out(file, std::ios::binary);
  if (!out.write(entry.data(), static_cast<std::streamsize>(entry.size())) || !out.flush())
    throw std::runtime_error("cannot write the X cookie " + file.string());
  return file;
}

struct PrivateXServer {
  std::unique_ptr<ChildProcess> Server;
  fs::path Cookie;
  ~PrivateXServer() {
    Server.reset();  // ended first: it reads the cookie
    std::error_code ignored;
    if (!Cookie.empty()) fs::remove_all(Cookie.parent_path(), ignored);
  }
};

PrivateXServer& SharedX() {
  static PrivateXServer x;
  return x;
}

// The cookie as a user of its own may read it: a copy that belongs to that user, beside ours in
// the folder only its owner may list.
std::string CookieFor(int uid) {
  const fs::path& ours = SharedX().Cookie;
  if (ours.empty()) return {};
  const fs::path theirs = ours.parent_path() / ("cookie-" + std::to_string(uid));
  std::error_code error;
  fs::copy_file(ours, theirs, fs::copy_options::overwrite_existing, error);
  if (error || ::chown(theirs.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)) != 0 ||
      ::chmod(ours.parent_path().c_str(), 0711) != 0)
    Fail("cannot hand the X cookie to uid " + std::to_string(uid));
  return theirs.string();
}

}  // namespace

bool StartSharedXServer(std::string& whyNot) {
  PrivateXServer& x = SharedX();
  static std::string reason;
  static bool tried = false;
  if (!tried) {
    tried = true;
    try {
      x.Cookie = WritePrivateCookie();
      test_process::Pipe display = test_process::MakePipe();
      Launch launch;
      // -displayfd picks a free display and writes its number on fd 3; -noreset keeps the
      // server up between the program instances of one test program.
      launch.argv = {"Xvfb",     "-displayfd", "3", "-auth", x.Cookie.string(), "-nolisten", "tcp", "-noreset",
                     "-screen", "0",          "1024x768x24"};
      launch.err = Output::Discard;
      launch.fd3 = display.write.Get();
      auto xvfb = std::make_unique<ChildProcess>(launch);
      display.write.Reset();
      LineReader reader(std::move(display.read));
      const auto number = reader.Next(std::chrono::seconds(15));
      if (!number || number->empty()) {
        const auto status = xvfb->WaitExit(std::chrono::milliseconds(0));
        reason = "Xvfb reported no display (" + (status ? test_process::DescribeStatus(*status) : "still running") + ")";
      } else {
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        ::setenv("XAUTHORITY", x.Cookie.c_str(), 1);
        x.Server = std::move(xvfb);
      }
    } catch (const std::exception& error) {
      reason = std::string(error.what()) + " (scripts/install-deps run installs xvfb)";
    }
  }
  whyNot = reason;
  return x.Server != nullptr;
}

Simulator::Simulator(const fs::path& link, const fs::path& filesBase, const std::vector<std::string>& faults)
    : dump_(filesBase.string() + ".dump"), trace_(filesBase.string() + ".trace") {
  Launch launch;
  launch.argv = {ZELKARO_SIM_PROGRAM, "--link", link.string(), "--dump", dump_.string(), "--trace", trace_.string(),
               "--baud",            "0",      "--size",      std::to_string(ChipSize)};
  launch.argv.insert(launch.argv.end(), faults.begin(), faults.end());
  launch.out = Output::Pipe;
  process_ = std::make_unique<ChildProcess>(launch);
  const auto slave = process_->Stdout().Next(Patience);
  if (!slave) throw std::runtime_error("zelkaro-programmer-sim printed no port");
  slave_ = *slave;
}

std::vector<std::uint8_t> Simulator::Trace() const { return TraceBytes(ReadTraceFile(trace_)); }

std::optional<std::vector<std::uint8_t>> Simulator::Chip() const {
  if (!fs::exists(dump_)) return std::nullopt;
  return ReadFileBytes(dump_);
}

std::vector<std::uint8_t> Simulator::WaitForTrace(std::size_t bytes) const {
  std::vector<std::uint8_t> trace;
  WaitUntil([&] {
    trace = Trace();
    return trace.size() >= bytes;
  });
  return trace;
}

std::optional<std::vector<std::uint8_t>> Simulator::WaitForChip() const {
  // The dump is written by rename, so once it is there it is whole.
  WaitUntil([&] { return fs::exists(dump_); });
  return Chip();
}

ZelkaroWindow::ZelkaroWindow(const Setup& setup) {
  Launch launch;
  if (setup.asNobody)
    launch.argv = {"setpriv", "--reuid=" + std::to_string(NobodyId), "--regid=" + std::to_string(NobodyId),
                 "--clear-groups"};
  // env execs the program in the folder: the pid stays the one the window is searched by.
  if (!setup.workingFolder.empty()) launch.argv.insert(launch.argv.end(), {"env", "-C", setup.workingFolder.string()});
  launch.argv.push_back(ZELKARO_PROGRAM);
  launch.argv.insert(launch.argv.end(), setup.arguments.begin(), setup.arguments.end());
  launch.env = {"ZELKARO_COM1=" + setup.com1, "ZELKARO_COM2=" + setup.com2, "QT_QPA_PLATFORM=xcb",
                "LSAN_OPTIONS=suppressions=" ZELKARO_LSAN_SUPPRESSIONS};
  launch.env.push_back("XDG_RUNTIME_DIR=" + runtime_.Path().string());
  if (setup.asNobody) {
    launch.env.push_back("XAUTHORITY=" + CookieFor(NobodyId));
    if (::chown(runtime_.Path().c_str(), NobodyId, NobodyId) != 0)
      throw std::runtime_error("the runtime folder could not be given to nobody");
  }
  launch.err = Output::Pipe;
  process_ = std::make_unique<ChildProcess>(launch);
  // A file named on the command line may already have a command running (its title then
  // grows) and a box up, also named "Zelkaro": the main window is the one the program made
  // first, and X hands out a client's window ids in rising order.
  const auto ids = WindowIds(Xdotool(SearchArgs(true, process_->Pid(), "^Zelkaro( |$)")));
  if (ids.empty()) throw std::runtime_error("the Zelkaro window did not appear");
  main_ = *std::min_element(ids.begin(), ids.end(),
                            [](const std::string& a, const std::string& b) { return std::stoul(a) < std::stoul(b); });
}

void ZelkaroWindow::Click(Control control) {
  const ClientPoint at = PointOf(control);
  if (!Succeeded(Xdotool({"mousemove", "--window", main_, std::to_string(at.x), std::to_string(at.y), "click", "1"})))
    throw std::runtime_error("xdotool could not click the window");
}

std::vector<std::string> ZelkaroWindow::VisibleWindows(const std::string& nameRegex) const {
  return WindowIds(Xdotool(SearchArgs(false, process_->Pid(), nameRegex)));
}

bool ZelkaroWindow::Gone(const std::string& window, const std::string& nameRegex) const {
  const auto ids = VisibleWindows(nameRegex);
  return std::find(ids.begin(), ids.end(), window) == ids.end();
}

std::string ZelkaroWindow::WaitForFileDialog() {
  const auto ids = WindowIds(Xdotool(SearchArgs(true, process_->Pid(), "^Open$")));
  if (ids.empty()) throw std::runtime_error("no file dialog appeared");
  return ids.front();
}

void ZelkaroWindow::TypeFileName(const std::string& dialog, const fs::path& file) {
  // Typed this fast on a loaded machine, Qt's dialog sometimes swaps the path in the field for
  // the bare name of the file it selects, which it then takes in its own folder; so the field
  // is read back before the dialog is confirmed, and typed again if it differs.
  std::string held;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // ctrl+a first: the field opens holding the "*.hex" or "*.bin" pattern.
    if (!Succeeded(Xdotool({"windowfocus", "--sync", dialog, "key", "ctrl+a"})) ||
        !Succeeded(Xdotool({"type", "--delay", "2", file.string()})) ||
        !Succeeded(Xdotool({"key", "ctrl+a"})))
      throw std::runtime_error("xdotool could not type into the file dialog");
    // Selected text becomes X's primary selection, once the program has handled the keys.
    if (WaitUntil([&] { return (held = PrimarySelection()) == file.string(); }, std::chrono::seconds(3))) return;
    std::cerr << "the file dialog's field held \"" << held << "\" instead of " << file << "; typing it again\n";
  }
  throw std::runtime_error("the file dialog's field held \"" + held + "\" instead of " + file.string());
}

void ZelkaroWindow::PressReturn(const std::string& window) { PressKey(window, "Return"); }

void ZelkaroWindow::PressKey(const std::string& window, const std::string& key) {
  if (!Succeeded(Xdotool({"windowfocus", "--sync", window, "key", key})))
    throw std::runtime_error("xdotool could not press " + key);
}

bool ZelkaroWindow::ConfirmDialog(const std::string& dialog) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Gone(dialog, "^Open$")) return true;
    PressReturn(dialog);
    if (WaitUntil([&] { return Gone(dialog, "^Open$"); }, std::chrono::seconds(2))) return true;
  }
  return false;
}

bool ZelkaroWindow::CancelDialog(const std::string& dialog) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    Xdotool({"key", "Escape"});
    if (WaitUntil([&] { return Gone(dialog, "^Open$"); }, std::chrono::seconds(1))) return true;
  }
  return false;
}

void ZelkaroWindow::ChooseFile(Control command, const fs::path& file) {
  Click(command);
  const std::string dialog = WaitForFileDialog();
  TypeFileName(dialog, file);
  if (!ConfirmDialog(dialog)) throw std::runtime_error("the file dialog did not take " + file.string());
}

std::optional<std::string> ZelkaroWindow::WaitForErrorBox() {
  std::optional<std::string> box;
  WaitUntil([&] {
    for (const auto& id : VisibleWindows("^Zelkaro$"))
      if (id != main_) box = id;
    return box.has_value();
  });
  return box;
}

bool ZelkaroWindow::DismissErrorBox(const std::string& box) {
  PressReturn(box);
  return WaitUntil([&] { return Gone(box, "^Zelkaro$"); });
}

std::string ZelkaroWindow::NextReport() {
  constexpr std::string_view prefix = "zelkaro: ";
  const auto deadline = Clock::now() + Patience;
  while (const auto line = process_->Stderr().Next(std::chrono::milliseconds(RemainingMs(deadline))))
    if (line->starts_with(prefix)) return line->substr(prefix.size());
  return process_->Stderr().Ended() ? "<the program's stderr closed>" : "<no report in time>";
}

bool ZelkaroWindow::HoldsOpen(const std::string& device) const {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process_->Pid()) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    // A pseudo-terminal whose other side has closed shows as "(deleted)".
    if (target == device || target == device + " (deleted)") return true;
  }
  return false;
}

bool PortIsFree(const fs::path& port) {
  const UniqueFd fd(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  return fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
}

PortHolder::PortHolder(const fs::path& port) : fd_(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
  if (fd_.Get() < 0) Fail("cannot open " + port.string());
  if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) Fail("cannot lock " + port.string());
}

std::vector<std::uint8_t> ChipWith(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> chip(ChipSize, 0xFF);
  std::copy(image.begin(), image.end(), chip.begin());
  return chip;
}

bool CanRunAsNobody() {
  if (::geteuid() != 0) return false;
  try {
    ChildProcess setpriv({.argv = {"setpriv", "--version"}});
    const auto status = setpriv.WaitExit(Patience);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  } catch (const std::runtime_error&) {
    return false;
  }
}

fs::path WindowTest::BinFile(const std::string& name, const std::vector<std::uint8_t>& image) const {
  return dir.Write(name, image);
}

fs::path WindowTest::HexFile(const std::string& name, const std::vector<std::uint8_t>& image) const {
  const fs::path source = dir.Write(name + ".source", image);
  const fs::path hex = dir.Path() / name;
  hex_producers::SrecCatBinaryToIntel(source, hex, 16, hex_producers::LineEnd::Lf);
  return hex;
}

void WindowTest::SetUp() {
  // The window keeps its last folders in the user's settings: the test's, not the machine's.
  ::setenv("XDG_CONFIG_HOME", (dir.Path() / "config").c_str(), 1);
  std::string whyNot;
  if (!StartSharedXServer(whyNot)) GTEST_SKIP() << "no X server for the real window: " << whyNot;
}

}  // namespace e2e
