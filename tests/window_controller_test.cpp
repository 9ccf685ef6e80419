// The window controller under a fake window that records what it is told, against the
// simulated programmer: what a command shows while it runs and at its end, Stop by Esc or by
// a click, closing and stop signals that wait for the command's end, drops, the ports' hints,
// and a window that goes while its command's result is still on its way.
#include "window/window_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "programming/command_texts.h"
#include "programming/vector_log.h"
#include "serial/serial_link.h"
#include "sim_port.h"
#include "listed_ports.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

// The window's thread is the test's: calls from the worker wait in a queue until Pump runs them.
class FakeHost : public WindowHost {
 public:
  // UI-thread calls from the worker.
  bool RunOnUiThread(const std::function<void()>& call) override {
    std::unique_lock lock(mutex_);
    if (gone_) return false;
    bool ran = false;
    queue_.push_back([&] {
      call();
      std::lock_guard done(mutex_);
      ran = true;
      changed_.notify_all();
    });
    changed_.notify_all();
    changed_.wait(lock, [&] { return ran || gone_; });
    return ran;
  }
  void PostToUiThread(std::function<void()> call) override {
    std::lock_guard lock(mutex_);
    ++posts;
    if (gone_ || dropPosts) return;  // a window that went, or never handles its posts
    queue_.push_back(std::move(call));
    changed_.notify_all();
  }
  void LetWorkerEnd(const std::function<bool()>&) override {
    std::lock_guard lock(mutex_);
    gone_ = true;
    queue_.clear();
    changed_.notify_all();
  }

  // Runs queued calls until done() holds; false after the timeout.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      std::function<void()> call;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + 33ms),
                                 [&] { return !queue_.empty(); })) {
          if (std::chrono::steady_clock::now() >= end) return false;
          lock.unlock();
          if (tick) tick();
          continue;
        }
        call = std::move(queue_.front());
        queue_.pop_front();
      }
      call();
    }
    return true;
  }

  std::optional<std::filesystem::path> PickFile(CommandKind kind, const char* pattern) override {
    patterns.push_back(pattern);
    pickedFor.push_back(kind);
    if (!file) throw std::runtime_error("the dialog failed");
    return file;
  }
  bool AskYesNo(const std::string& question) override {
    questions.push_back(question);
    if (onQuestion) onQuestion();
    return answer;
  }
  void ShowErrorBox(const std::string& message) override { errors.push_back(message); }
  void ShowInfoBox(const std::string& message) override { messages.push_back(message); }
  void AnswerOpenBoxes() override { ++boxesAnswered; }

  Log& Memo() override { return memo; }
  void ApplyLogChanges(const LiveLog::Changes& changes) override {
    if (changes.Reset) memo.Clear();
    ApplyLineChanges(changes.Lines, memo);
  }

  void ShowRunning(CommandKind kind, const std::string& stopHint) override {
    running = kind;
    shown.push_back("running " + stopHint);
  }
  void ShowPortTesting(bool testing) override {
    portTesting = testing;
    ++portTestsShown;
  }
  void ShowStopping(CommandKind kind) override { shown.push_back(std::string("stopping ") + CommandName(kind)); }
  void ShowIdle() override {
    running.reset();
    shown.push_back("idle");
  }
  void ShowProgress(const std::string& title, const ProgressBarView&) override { titles.push_back(title); }
  void ShowLabel(const std::optional<std::string>& caption, const std::optional<std::string>& hint) override {
    if (caption) label = *caption;
    if (hint) labelHint = *hint;
  }
  std::string PortDescription(const char* portName) override { return std::string(portName) + " is here"; }
  void ShowPortHint(int port, const std::string& hint) override { portHints[port - 1] = hint; }
  void CheckPort(int port) override { checked = port; }
  // Until the controller's port test has ended and been shown.
  void Settle(WindowController& controller) {
    EXPECT_TRUE(PumpUntil([&] { return !controller.PortTesting(); })) << "the port test did not end";
  }
  // The user's click: the toolkit checks the button, then the controller hears of it.
  void ClickPort(WindowController& controller, int port) {
    const bool change = checked != port;
    checked = port;
    if (change) controller.PortClicked(port);
    Settle(controller);
  }
  void ShowPortName(int port, const std::string& name) override { portNames[port - 1] = name; }
  std::vector<SerialPortInfo> ListPorts() override {
    ++listings;
    return listed;
  }
  std::string RememberedPort(int port) override { return kept[port - 1]; }
  void RememberPort(int port, const std::string& identity) override { kept[port - 1] = identity; }
  void RememberFolder(CommandKind kind, const std::filesystem::path& f) override { remembered.emplace_back(kind, f); }
  // A wine or tsan run may answer a pair after the read time-out; counted, rightly, but these
  // tests are about the window, not the link's timing.
  void WriteTerminalLine(const std::string& line) override { terminal.push_back(WithoutLateAnswers(line)); }
  void CloseWindow() override { ++closed; }
  void Quit(int exitCode) override { quitWith = exitCode; }
  bool PacesBinaryLoad() const override { return false; }
  std::uint64_t DoubleClickMs() const override { return 0; }

  std::optional<std::filesystem::path> file;
  bool answer = false;
  bool dropPosts = false;
  std::function<void()> onQuestion;
  std::function<void()> tick;  // the repaint timer, while the pump waits

  VectorLog memo;
  std::vector<std::string> patterns, questions, errors, messages, shown, titles, terminal;
  std::vector<CommandKind> pickedFor;
  std::vector<std::pair<CommandKind, std::filesystem::path>> remembered;
  std::optional<CommandKind> running;
  std::string label = " ", labelHint, portHints[2], portNames[2] = {"COM1", "COM2"};
  std::vector<SerialPortInfo> listed;  // what the system lists
  std::string kept[2];                 // the user's settings
  int checked = 2, closed = 0, boxesAnswered = 0, listings = 0, posts = 0, portTestsShown = 0;
  bool portTesting = false;  // the controls disabled for a port test
  std::optional<int> quitWith;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool gone_ = false;
};

class WindowControllerTest : public ::testing::Test {
 protected:
  WindowControllerTest() {
    SerialLink::ClockStart();
    host.memo.AddLine("Download ...");
    host.memo.AddLine("");
    host.tick = [this] { controller.RepaintTick(); };
    image = dir.Write("image.bin", std::vector<std::uint8_t>(300, 0x5A));
  }

  bool WaitForEnd() {
    return host.PumpUntil([&] { return !controller.CommandRunning(); });
  }
  // Until the simulator has received this many bytes of the upload, the window repainting meanwhile.
  bool WaitForUpload(std::size_t bytes) {
    return host.PumpUntil([&] { return sim.Trace().size() >= bytes; });
  }

  SimPort sim{SimOptions{.Baud = 0}};
  TempDir dir;
  std::filesystem::path image;
  FakeHost host;
  WindowController controller{host};
};

TEST_F(WindowControllerTest, AFlashShowsItsProgressAndItsEndAndRemembersTheFolder) {
  host.file = image;
  controller.CommandClicked(CommandKind::FlashBin);
  EXPECT_EQ(host.running, CommandKind::FlashBin);
  EXPECT_TRUE(controller.CommandRunning());
  ASSERT_TRUE(WaitForEnd());

  EXPECT_EQ(host.patterns, std::vector<std::string>{"*.bin"});
  EXPECT_EQ(host.shown, (std::vector<std::string>{"running Stop Flash bin (Esc)", "idle"}));
  EXPECT_FALSE(host.running);
  EXPECT_EQ(host.terminal, std::vector<std::string>{"Flash bin: 300 bytes sent, all echoed back"});
  EXPECT_EQ(host.label, " ");
  EXPECT_NE(host.labelHint.find("all 300 bytes sent echoed back"), std::string::npos) << host.labelHint;
  ASSERT_EQ(host.remembered.size(), 1u);
  EXPECT_EQ(host.remembered[0].second, image);
  EXPECT_TRUE(host.errors.empty() && host.messages.empty());
  // The memo followed the dump the command wrote, down to its last byte.
  ASSERT_GE(host.memo.Count(), 2);
  EXPECT_EQ(host.memo.Line(0).substr(0, 8), "0000  5A");
  EXPECT_EQ(host.memo.Line(host.memo.Count() - 1).substr(host.memo.Line(host.memo.Count() - 1).size() - 3), " 5A");
  bool uploadTitle = false;
  for (const std::string& title : host.titles) uploadTitle |= title.find("Flash bin: uploading ") != std::string::npos;
  EXPECT_TRUE(uploadTitle) << "the title counted the upload";
  EXPECT_TRUE(sim.WaitForCompletedRuns(1, 5s));
}

// Esc and a second click on the running command's button: the end byte still goes out, the
// label says where it stopped, and a box says what the chip now holds.
TEST_F(WindowControllerTest, EscOrAClickOnStopEndsTheUploadAfterTheCurrentByte) {
  EXPECT_FALSE(controller.EscPressed()) << "nothing to stop";
  enum class Way { Esc, Click };
  int runs = 0;
  for (const Way way : {Way::Esc, Way::Click}) {
    SCOPED_TRACE(way == Way::Esc ? "Esc" : "click");
    host.file = image;
    host.messages.clear();
    const std::size_t before = sim.Trace().size();
    controller.CommandClicked(CommandKind::FlashBin);
    ASSERT_TRUE(WaitForUpload(before + 20));
    if (way == Way::Esc)
      EXPECT_TRUE(controller.EscPressed());
    else
      controller.CommandClicked(CommandKind::FlashBin);
    EXPECT_EQ(host.shown.back(), "stopping Flash bin");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(host.label.rfind("Stopped at ", 0), 0u) << host.label;
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("the chip holds a partial program"), std::string::npos) << host.messages[0];
    ASSERT_TRUE(sim.WaitForCompletedRuns(++runs, 5s));
    EXPECT_EQ(sim.Trace().back().Byte, 0x00) << "the end byte went out";
  }
}

// The system asking to end the session (logoff, shutdown) is held up only while bytes go to
// the chip, and stops nothing: the user may still cancel the shutdown. Only the session's end
// stops the command, after the current byte and with the end byte.
TEST_F(WindowControllerTest, ASessionEndWaitsOnlyWhileBytesAreSentAndStopsOnlyWhenItEnds) {
  EXPECT_TRUE(controller.SessionMayEnd()) << "nothing runs";
  host.file = image;
  controller.CommandClicked(CommandKind::FlashBin);
  // The worker waits for the file dialog, which the window's thread has not shown yet.
  EXPECT_TRUE(controller.SessionMayEnd()) << "only the dialog is open: nothing sent yet";
  ASSERT_TRUE(WaitForUpload(20));
  EXPECT_FALSE(controller.SessionMayEnd()) << "bytes are being sent";
  ASSERT_TRUE(WaitForUpload(60)) << "asking stopped nothing";
  EXPECT_EQ(host.shown.back(), "running Stop Flash bin (Esc)");
  controller.SessionEnding();
  EXPECT_FALSE(controller.CommandRunning());
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(sim.Trace().back().Byte, 0x00) << "the end byte went out";
  ASSERT_EQ(host.terminal.size(), 1u);
  EXPECT_EQ(host.terminal[0].rfind("Flash bin: stopped after ", 0), 0u) << host.terminal[0];
}

TEST_F(WindowControllerTest, ClosingWhileRunningAsksAndClosesAtTheEndWithoutBoxes) {
  EXPECT_TRUE(controller.CloseRequested()) << "idle: at once, unasked";
  EXPECT_TRUE(host.questions.empty());
  host.file = image;
  controller.CommandClicked(CommandKind::FlashBin);
  ASSERT_TRUE(WaitForUpload(20));
  host.answer = false;
  EXPECT_FALSE(controller.CloseRequested());
  EXPECT_TRUE(controller.CommandRunning()) << "a no goes on";
  host.answer = true;
  EXPECT_FALSE(controller.CloseRequested()) << "closes once the command has ended";
  EXPECT_FALSE(controller.CloseRequested()) << "already ending: not asked again";
  EXPECT_EQ(host.questions.size(), 2u);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(host.closed, 1);
  EXPECT_TRUE(host.messages.empty()) << "no box for a window that is going";
  EXPECT_EQ(host.terminal.size(), 1u);
}

TEST_F(WindowControllerTest, AStopSignalAnswersTheOpenBoxesAndQuitsAtTheEnd) {
  // The signal comes while the incomplete file's question is open.
  host.file = dir.Write("blink.hex", std::string(":0400000001020304F2\n"));
  host.onQuestion = [&] {
    controller.StopSignalArrived();
    EXPECT_EQ(host.boxesAnswered, 1);
    EXPECT_FALSE(host.quitWith) << "not while the command runs";
  };
  controller.CommandClicked(CommandKind::FlashHex);
  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.quitWith, StopSignalExitCode());
  EXPECT_TRUE(host.errors.empty() && host.messages.empty());
  EXPECT_EQ(host.terminal.size(), 1u);

  FakeHost idleHost;
  WindowController idle(idleHost);
  idle.StopSignalArrived();
  EXPECT_EQ(idleHost.quitWith, StopSignalExitCode()) << "idle: at once";
}

TEST_F(WindowControllerTest, ADroppedFileStandsInForTheDialogAndARefusalIsShown) {
  const auto hex = dir.Write("blink.IHX", std::string(":0400000001020304F2\n:00000001FF\n"));
  controller.Dropped(CommandForDroppedFiles({hex}));
  EXPECT_EQ(host.running, CommandKind::FlashHex);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(host.patterns.empty()) << "no dialog for a dropped file";
  EXPECT_EQ(host.terminal, std::vector<std::string>{"Flash hex: 4 bytes sent, all echoed back"});

  controller.Dropped(CommandForDroppedFiles({dir.Path()}));
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].rfind(DropOneFileText(), 0), 0u) << host.errors[0];
  EXPECT_FALSE(controller.CommandRunning());
}

TEST_F(WindowControllerTest, AFailingDialogEndsTheCommandWithItsMessage) {
  host.file.reset();  // PickFile throws
  controller.CommandClicked(CommandKind::FlashHex);
  ASSERT_TRUE(WaitForEnd());
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "the dialog failed");
  EXPECT_EQ(host.terminal, std::vector<std::string>{"error: the dialog failed"});
  EXPECT_TRUE(host.remembered.empty());
}

// A window can go before it has handled the post that carries the result (a message loop that
// ended, a window destroyed mid-command): the result still reaches the terminal.
TEST_F(WindowControllerTest, AResultTheWindowNeverHandledStillReachesTheTerminal) {
  host.file = image;
  host.dropPosts = true;
  controller.CommandClicked(CommandKind::FlashBin);
  ASSERT_TRUE(host.PumpUntil([&] { return sim.WaitForCompletedRuns(1, 1ms); }));
  host.PumpUntil([] { return false; }, 200ms);
  EXPECT_TRUE(controller.CommandRunning()) << "the window has not seen the end";
  EXPECT_TRUE(host.terminal.empty());
  controller.Shutdown();
  EXPECT_EQ(host.terminal, std::vector<std::string>{"Flash bin: 300 bytes sent, all echoed back"});
  EXPECT_EQ(host.remembered.size(), 1u);
  EXPECT_EQ(host.shown.back(), "running Stop Flash bin (Esc)") << "nothing drawn on a window that is going";
}

// A window that goes while the command waits for its dialog: the worker is answered by
// nothing and ends, cancelled, without anything sent.
TEST_F(WindowControllerTest, AWindowThatGoesWhileTheDialogIsAwaitedEndsTheCommand) {
  host.file = image;
  controller.CommandClicked(CommandKind::FlashBin);
  // The dialog's question is queued; the window goes instead of answering it.
  std::this_thread::sleep_for(400ms);
  controller.Shutdown();
  ASSERT_EQ(host.terminal.size(), 1u);
  EXPECT_EQ(host.terminal[0], "Flash bin: cancelled");
  EXPECT_TRUE(host.patterns.empty());
}

// A port is chosen by what finds it again, unless another listed port shares that: the two
// ports of one multi-port adapter share its USB serial, and only their devices tell them apart.
TEST(PortMenu, PortsSharingAUsbSerialAreChosenByTheirDevice) {
  SerialPortInfo first;
  first.Device = first.Name = "COM5";
  first.Serial = "FT4232";
  SerialPortInfo second = first;
  second.Device = second.Name = "COM6";
  const std::vector<PortMenuEntry> menu = PortMenuOf(2, "", {first, second});
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].Text, "COM2 (default)");
  EXPECT_EQ(menu[1].Identity, "COM5");
  EXPECT_EQ(menu[2].Identity, "COM6");
  EXPECT_EQ(PortMenuOf(1, "", {second})[1].Identity, "usb:FT4232") << "alone, found by its serial after a replug";

  const PortTarget target = TargetOf(2, "COM6", {first, second});
  EXPECT_EQ(target.Name, "COM6");
  EXPECT_EQ(target.Mode, PortOpenName(second) + ":9600,N,8,1");
  EXPECT_TRUE(target.Plugged);
}

// A menu line names the port, then what is known of it; a device named as the port (Windows'
// "COM5") is not said twice, and a port that may not be opened says why.
TEST(PortMenu, EachLineNamesThePortAndWhatIsKnownOfIt) {
  const auto port = [](const char* name, const char* device, const char* friendly, bool mayOpen = true) {
    SerialPortInfo info;
    info.Name = name;
    info.Device = device;
    info.FriendlyName = friendly;
    info.MayOpen = mayOpen;
    if (!mayOpen) info.AccessReason = "only group dialout may open it";
    return info;
  };
  const struct {
    SerialPortInfo listed;
    const char* text;
  } cases[] = {
      {port("COM5", "COM5", "USB Serial Port (COM5)"), "COM5 - USB Serial Port (COM5)"},
      {port("COM1", "COM1", ""), "COM1"},
      {port("ttyUSB0", "/dev/ttyUSB0", "FT232R"), "ttyUSB0 - /dev/ttyUSB0: FT232R"},
      {port("ttyS4", "/dev/ttyS4", ""), "ttyS4 - /dev/ttyS4"},
      {port("ttyACM0", "/dev/ttyACM0", "", false), "ttyACM0 - /dev/ttyACM0: only group dialout may open it"},
      {port("COM7", "COM7", "", false), "COM7 - only group dialout may open it"},
  };
  for (const auto& c : cases) {
    const std::vector<PortMenuEntry> menu = PortMenuOf(1, "", {c.listed});
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[1].Text, c.text);
  }
  // The tooltip of a button pointed at it says the device, as ever.
  EXPECT_EQ(TargetOf(1, "COM5", {port("COM5", "COM5", "USB Serial Port (COM5)")}).Hint,
            "COM5: USB Serial Port (COM5)");
}

// An open that hangs until the test lets it go, as a Bluetooth port's can for seconds.
class SlowOpen {
 public:
  explicit SlowOpen(PortOpenResult result) : result_(std::move(result)) {}
  PortOpener Opener(const std::shared_ptr<SlowOpen>& self) {
    return [self](const std::string& mode) {
      std::unique_lock lock(self->mutex_);
      self->modes_.push_back(mode);
      self->changed_.notify_all();
      self->changed_.wait(lock, [&] { return self->released_; });
      ++self->finished_;
      self->changed_.notify_all();
      return self->result_;
    };
  }
  bool WaitForOpens(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return modes_.size() >= count; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int Finished() {
    const std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> modes_;
  bool released_ = false;
  int finished_ = 0;
  PortOpenResult result_;
};

// The start-up probe and a port click open on a worker: the window's thread goes on meanwhile,
// with the commands, the port buttons and a file from the command line waiting for the result.
TEST_F(WindowControllerTest, ASlowPortOpenLeavesTheWindowAnsweringWithItsControlsWaiting) {
  auto slow = std::make_shared<SlowOpen>(PortOpenResult{true, ""});
  controller.OpenPort = slow->Opener(slow);
  host.file = image;
  controller.Created();  // returns while the open hangs
  ASSERT_TRUE(slow->WaitForOpens(1));
  EXPECT_TRUE(controller.PortTesting());
  EXPECT_TRUE(host.portTesting) << "the controls are disabled";
  controller.CommandClicked(CommandKind::Erase);
  controller.PortClicked(1);
  controller.OpenWhenReady({image});
  EXPECT_FALSE(host.running) << "no command starts during the probe";
  EXPECT_EQ(host.memo.Line(1), "");
  EXPECT_EQ(host.checked, 2);

  slow->Release();
  host.Settle(controller);
  EXPECT_FALSE(host.portTesting);
  EXPECT_EQ(host.checked, 2) << "the click during the probe was dropped";
  EXPECT_EQ(host.memo.Line(1), "") << "COM2 opened at start-up: nothing written";
  // The file named on the command line runs now, and nothing else.
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(host.terminal, std::vector<std::string>{"Flash bin: 300 bytes sent, all echoed back"});

  // A click's test: the status line and the check come with the result.
  auto slowClick = std::make_shared<SlowOpen>(PortOpenResult{false, "no such port"});
  controller.OpenPort = slowClick->Opener(slowClick);
  const std::string statusBefore = host.memo.Line(1);
  host.checked = 1;
  controller.PortClicked(1);
  ASSERT_TRUE(slowClick->WaitForOpens(1));
  EXPECT_TRUE(host.portTesting);
  EXPECT_EQ(host.memo.Line(1), statusBefore) << "the Log as the upload left it, until the result";
  slowClick->Release();
  host.Settle(controller);
  EXPECT_EQ(host.memo.Line(1), "COM1 nicht bereit");
  EXPECT_EQ(host.checked, 2);
  EXPECT_EQ(controller.SelectedPort(), 2);
  EXPECT_NE(host.portHints[0].find("it did not open at its last test: no such port"), std::string::npos) << host.portHints[0];
}

// Closing while an open hangs does not wait for it, and the open that ends later reaches no
// window.
TEST(WindowControllerPortTest, ClosingWhileAnOpenHangsDoesNotWaitForIt) {
  auto slow = std::make_shared<SlowOpen>(PortOpenResult{true, ""});
  FakeHost host;
  host.memo.AddLine("Download ...");
  host.memo.AddLine("");
  {
    WindowController window(host);
    window.OpenPort = slow->Opener(slow);
    window.Created();
    ASSERT_TRUE(slow->WaitForOpens(1));
    window.Shutdown();
    EXPECT_EQ(slow->Finished(), 0) << "the window went while the open still hung";
  }
  const int posts = host.posts;
  slow->Release();
  for (int i = 0; i < 100 && slow->Finished() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(slow->Finished(), 1);
  std::this_thread::sleep_for(100ms);  // the worker's last steps after its open
  EXPECT_EQ(host.posts, posts) << "the ended open posted to a window that had gone";
}

#ifndef _WIN32
// A port's state as the probe and the clicks find it: another program holds it, its device is
// not there, or it opens.
enum class PortState { Held, Missing, Present };

class ControllerPorts {
 public:
  ControllerPorts() { Set(1, PortState::Present), Set(2, PortState::Present); }

  void Set(int port, PortState state) {
    const std::string& device = (port == 1 ? com1_ : com2_).SlavePath();
    auto& env = env_[port - 1];
    auto& holder = holder_[port - 1];
    env.reset();
    env.emplace(port == 1 ? "ZELKARO_COM1" : "ZELKARO_COM2",
                state == PortState::Missing ? (dir_.Path() / "missing").string() : device);
    holder.reset();
    if (state == PortState::Held) holder.emplace(device);
  }

 private:
  // An open with the lock every open of ours takes, as another program's would hold it.
  struct Holder {
    explicit Holder(const std::string& device) : fd(::open(device.c_str(), O_RDWR | O_NOCTTY)) {
      EXPECT_GE(fd, 0);
      EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~Holder() { ::close(fd); }
    int fd;
  };

  TempDir dir_;
  PtyPeer com1_, com2_;
  std::optional<ScopedEnv> env_[2];
  std::optional<Holder> holder_[2];
};

// The checked button is the port the commands open, in every path: a failed test shows the
// fallback port checked. The status line keeps its words.
TEST(WindowControllerPorts, TheCheckedButtonIsThePortUsed) {
  enum class Path { StartUp, Click };
  const struct {
    int port;  // the port whose state is varied
    PortState state;
    Path path;
    int used;  // checked and selected
    const char* status;
  } cases[] = {
      // Start-up tests COM2 and, when it fails, COM1 (here present).
      {2, PortState::Present, Path::StartUp, 2, ""},
      {2, PortState::Missing, Path::StartUp, 1, "COM1 geöffnet"},
      {2, PortState::Held, Path::StartUp, 1, "COM1 geöffnet"},
      // COM2 is missing at start-up: COM1 is tested.
      {1, PortState::Present, Path::StartUp, 1, "COM1 geöffnet"},
      {1, PortState::Missing, Path::StartUp, 2, "COM1 nicht bereit"},
      {1, PortState::Held, Path::StartUp, 2, "COM1 nicht bereit"},
      // A click on the port that is not checked.
      {1, PortState::Present, Path::Click, 1, "COM1 geöffnet"},
      {1, PortState::Missing, Path::Click, 2, "COM1 nicht bereit"},
      {1, PortState::Held, Path::Click, 2, "COM1 nicht bereit"},
      {2, PortState::Present, Path::Click, 2, "COM2 geöffnet"},
      {2, PortState::Missing, Path::Click, 1, "COM2 nicht bereit"},
      {2, PortState::Held, Path::Click, 1, "COM2 nicht bereit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path == Path::StartUp ? "start-up, " : "click, ") + "COM" +
                 std::to_string(c.port) + " " +
                 (c.state == PortState::Held ? "held" : c.state == PortState::Missing ? "missing" : "present"));
    ControllerPorts ports;
    const int other = 3 - c.port;
    // A click goes to the button not checked: the other one is checked after start-up.
    if (c.path == Path::StartUp) {
      if (c.port == 1) ports.Set(2, PortState::Missing);
      ports.Set(c.port, c.state);
    } else if (c.port == 2) {
      ports.Set(2, PortState::Missing);
    }
    FakeHost host;
    host.memo.AddLine("Download ...");
    host.memo.AddLine("");
    WindowController window(host);
    window.Created();
    host.Settle(window);
    if (c.path == Path::Click) {
      ASSERT_EQ(host.checked, other);
      host.memo.SetLine(1, "");
      ports.Set(c.port, c.state);
      host.ClickPort(window, c.port);
    }
    EXPECT_EQ(host.checked, c.used);
    EXPECT_EQ(window.SelectedPort(), c.used);
    EXPECT_EQ(host.memo.Line(1), c.status);
    EXPECT_EQ(SerialLink::PortHandle, nullptr) << "every test closes the port";
    if (c.state == PortState::Held) {
      const std::string& hint = host.portHints[c.port - 1];
      EXPECT_NE(hint.find("held by another program"), std::string::npos) << hint;
    }

    // The checked button runs nothing; the other one is tested, so a port that failed can be
    // tested again with one click once it is there.
    host.memo.SetLine(1, "");
    window.PortClicked(c.used);
    EXPECT_EQ(host.memo.Line(1), "") << "the checked button tests nothing";
    const int retry = 3 - c.used;
    ports.Set(retry, PortState::Present);
    host.ClickPort(window, retry);
    EXPECT_EQ(host.checked, retry);
    EXPECT_EQ(window.SelectedPort(), retry);
    EXPECT_EQ(host.memo.Line(1), std::string("COM") + std::to_string(retry) + " geöffnet");
  }
}

// Both windows' port hints say why a port did not open; the hint goes when it opens again.
TEST_F(WindowControllerTest, APortThatDidNotOpenSaysWhyInItsHint) {
  const std::string simDevice = std::getenv("ZELKARO_COM2");
  std::optional<ScopedEnv> com2(std::in_place, "ZELKARO_COM2", (dir.Path() / "missing").string());
  std::optional<ScopedEnv> com1(std::in_place, "ZELKARO_COM1", (dir.Path() / "missing-too").string());
  FakeHost probe;
  probe.memo.AddLine("Download ...");
  probe.memo.AddLine("");
  WindowController window(probe);
  window.Created();
  probe.Settle(window);
  EXPECT_EQ(probe.checked, 2) << "COM1 did not open either: the commands stay on COM2, shown checked";
  EXPECT_EQ(probe.memo.Line(1), "COM1 nicht bereit");
  EXPECT_EQ(window.SelectedPort(), 2);
  for (const int port : {1, 2}) {
    const std::string& hint = probe.portHints[port - 1];
    const std::string start = std::string(port == 1 ? "COM1" : "COM2") + " is here; it did not open at its last test: ";
    EXPECT_EQ(hint.rfind(start, 0), 0u) << hint;
    EXPECT_GT(hint.size(), start.size()) << "says why";
  }
  // Both are there again: each test that opens takes its reason away.
  com2.reset();
  com1.emplace("ZELKARO_COM1", simDevice);
  probe.ClickPort(window, 1);
  EXPECT_EQ(probe.memo.Line(1), "COM1 geöffnet");
  EXPECT_EQ(probe.portHints[0], "COM1 is here");
  probe.ClickPort(window, 2);
  EXPECT_EQ(probe.memo.Line(1), "COM2 geöffnet");
  EXPECT_EQ(probe.portHints[1], "COM2 is here") << "opened: no reason left";
  EXPECT_EQ(window.SelectedPort(), 2);
}

// A button pointed at a listed port: it reads the port's name, the probe and the commands open
// it, the choice outlives the window and a replug, and an unplugged port fails as a missing one.
TEST_F(WindowControllerTest, AButtonPointedAtAListedPortOpensItAcrossRestartsAndReplugs) {
  const std::string simDevice = std::getenv("ZELKARO_COM2");
  ScopedEnv com1("ZELKARO_COM1", (dir.Path() / "missing").string());
  ScopedEnv com2("ZELKARO_COM2", (dir.Path() / "missing-too").string());  // the default COM2 is not the simulator
  SerialPortInfo uart;
  uart.Device = (dir.Path() / "ttyS0").string();
  uart.Name = "ttyS0";
  uart.Driver = "serial";
  host.listed = {FtdiAdapter(simDevice, "ttyUSB0"), uart};
  controller.Created();
  host.Settle(controller);
  EXPECT_EQ(host.listings, 0) << "nothing chosen: COM1 and COM2 as ever, no list read";
  EXPECT_EQ(host.checked, 2);

  const std::vector<PortMenuEntry> menu = controller.PortMenu(1);
  EXPECT_EQ(host.listings, 1) << "the menu reads the list afresh";
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].Text, "COM1 (default)");
  EXPECT_TRUE(menu[0].Checked && !menu[1].Checked && !menu[2].Checked);
  EXPECT_EQ(menu[1].Text, "ttyUSB0 - " + simDevice + ": " + PortDescription(host.listed[0]));
  EXPECT_EQ(menu[2].Text.rfind("ttyS0 - ", 0), 0u) << menu[2].Text;

  controller.PortChosen(1, menu[1].Identity);
  host.Settle(controller);
  EXPECT_EQ(host.kept[0], host.listed[0].ById) << "remembered by its by-id name";
  EXPECT_EQ(host.portNames[0], "ttyUSB0");
  EXPECT_NE(host.portHints[0].find(PortDescription(host.listed[0])), std::string::npos) << host.portHints[0];
  EXPECT_EQ(host.memo.Line(1), "ttyUSB0 geöffnet");
  EXPECT_EQ(host.checked, 1);
  EXPECT_EQ(controller.SelectedPort(), 1);
  EXPECT_TRUE(controller.PortMenu(1)[1].Checked);

  // Plugged in again under another number: found by its by-id name, flashed there.
  host.listed[0].Name = "ttyUSB3";
  host.file = image;
  controller.CommandClicked(CommandKind::FlashBin);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_TRUE(sim.WaitForCompletedRuns(1, 5s));
  EXPECT_EQ(host.terminal, std::vector<std::string>{"Flash bin: 300 bytes sent, all echoed back"});
  EXPECT_EQ(host.portNames[0], "ttyUSB3");

  // A new window: the choice is still there, and the start-up test of COM1 opens the adapter.
  FakeHost restarted;
  restarted.memo.AddLine("Download ...");
  restarted.memo.AddLine("");
  restarted.listed = host.listed;
  restarted.kept[0] = host.kept[0];
  {
    WindowController window(restarted);
    window.Created();
    restarted.Settle(window);
    EXPECT_EQ(restarted.memo.Line(1), "ttyUSB3 geöffnet");
    EXPECT_EQ(restarted.checked, 1);
    EXPECT_EQ(window.SelectedPort(), 1);

    // Unplugged: the button says so, and its test fails as a missing port's would.
    restarted.listed = {uart};
    const std::vector<PortMenuEntry> unplugged = window.PortMenu(1);
    ASSERT_EQ(unplugged.size(), 3u);
    EXPECT_EQ(unplugged.back().Text, "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 (not plugged in)");
    EXPECT_TRUE(unplugged.back().Checked);
    window.PortChosen(1, unplugged.back().Identity);
    restarted.Settle(window);
    EXPECT_EQ(restarted.memo.Line(1), "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 nicht bereit");
    EXPECT_EQ(restarted.checked, 2) << "the commands fall back to COM2";
    EXPECT_EQ(window.SelectedPort(), 2);
    EXPECT_EQ(restarted.portHints[0].rfind(host.listed[0].ById + " is not plugged in; it did not open", 0), 0u)
        << restarted.portHints[0];

    // Back to the default.
    window.PortChosen(1, unplugged.front().Identity);
    restarted.Settle(window);
    EXPECT_EQ(restarted.kept[0], "");
    EXPECT_EQ(restarted.portNames[0], "COM1");
    EXPECT_EQ(restarted.memo.Line(1), "COM1 nicht bereit");
  }
}
#endif

}  // namespace
