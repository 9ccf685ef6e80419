// What the window controller asks of a toolkit's window: run a call on the window's thread, the
// boxes and the file dialog, and drawing what the controller decided. Each window (Qt, Win32)
// implements it; the controller holds no widget and knows no toolkit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "programming/command.h"
#include "programming/command_texts.h"
#include "programming/live_log.h"
#include "programming/serial_ports.h"

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // From the command's worker: runs call on the window's thread and waits until it returned.
  // False, without running it, once the window is going (LetWorkerEnd).
  virtual bool RunOnUiThread(const std::function<void()>& call) = 0;
  // From the command's worker: call runs on the window's thread later, unless the window goes
  // first.
  virtual void PostToUiThread(std::function<void()> call) = 0;
  // The window is going: calls from the worker return at once, not run, until workerRuns()
  // is false.
  virtual void LetWorkerEnd(const std::function<bool()>& workerRuns) = 0;

  // The file for a flash command, from the file dialog; nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> PickFile(CommandKind kind, const char* pattern) = 0;
  // A yes/no question; true for yes.
  virtual bool AskYesNo(const std::string& question) = 0;
  virtual void ShowErrorBox(const std::string& message) = 0;
  // The About text.
  virtual void ShowInfoBox(const std::string& message) = 0;
  // Where a stop left the chip; an info box unless the window warns.
  virtual void ShowStoppedBox(const std::string& message) { ShowInfoBox(message); }
  // A stop signal came: every box and dialog open is answered "no" or cancelled.
  virtual void AnswerOpenBoxes() = 0;

  // The memo: the port tests write it, a command starts from its lines.
  virtual Log& Memo() = 0;
  virtual std::vector<std::string> MemoLines();
  // What the running command wrote since the last repaint.
  virtual void ApplyLogChanges(const LiveLog::Changes& changes) = 0;
  // A handler has ended: the memo may lay out what it wrote.
  virtual void HandlerEnded() {}

  // kind's button reads "Stop" with stopHint, the other controls are disabled, the progress
  // bar is shown and the repaint tick starts.
  virtual void ShowRunning(CommandKind kind, const std::string& stopHint) = 0;
  // While a port is tested (testing true) the commands, the port buttons and drops are disabled,
  // as during a command; afterwards enabled again, the focus where it was.
  virtual void ShowPortTesting(bool testing) = 0;
  // The running command's button reads "Stopping", disabled.
  virtual void ShowStopping(CommandKind kind) = 0;
  // The controls as before the command; the tick stops, the bar goes, the title is "Zelkaro".
  virtual void ShowIdle() = 0;
  virtual void ShowProgress(const std::string& title, const ProgressBarView& bar) = 0;
  // Label1's caption (sized to it) and hint; each left as it is when absent.
  virtual void ShowLabel(const std::optional<std::string>& caption, const std::optional<std::string>& hint) = 0;
  // "COM1 is /dev/ttyS0": the device the port's name stands for now.
  virtual std::string PortDescription(const char* portName) = 0;
  // The port button's hint, and whether the port opened at its last test.
  virtual void ShowPortHint(int port, const std::string& hint) = 0;
  // Shows the port's button checked, which is no click on it.
  virtual void CheckPort(int port) = 0;
  // The port button's caption: "COM1", or the short name of the port the user pointed it at.
  virtual void ShowPortName(int port, const std::string& name) = 0;
  // The serial ports a button can be pointed at, read afresh at every call.
  virtual std::vector<SerialPortInfo> ListPorts();
  // The identity of the port the user pointed the button at, kept across runs; empty for its
  // own COMn. A window that keeps no such choice has none.
  virtual std::string RememberedPort(int /*port*/) { return {}; }
  virtual void RememberPort(int /*port*/, const std::string& /*identity*/) {}

  virtual void RememberFolder(CommandKind kind, const std::filesystem::path& file) = 0;
  // For whoever started the window from a terminal.
  virtual void WriteTerminalLine(const std::string& line) = 0;
  virtual void CloseWindow() = 0;
  virtual void Quit(int exitCode) = 0;

  // The binary load's 5 ms a byte paces the dump as the user watches it; tests turn it off.
  virtual bool PacesBinaryLoad() const { return true; }
  virtual std::uint64_t DoubleClickMs() const = 0;
};
