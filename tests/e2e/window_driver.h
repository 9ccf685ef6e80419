// Drives the built zelkaro program as a user would: a private X server, the real program and
// zelkaro-programmer-sim as child processes, clicks and keystrokes through xdotool, and the
// one line per outcome the program writes to stderr.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "test_support.h"
#include "platform/unique_fd.h"
#include "wire.h"

namespace e2e {

// Generous: on two busy cores a Qt start-up or a dialog can take seconds.
constexpr std::chrono::milliseconds Patience{20'000};
constexpr std::size_t ChipSize = 64;  // the simulated chip: room for every test image
constexpr int NobodyId = 65534;

// Polls the condition every few milliseconds until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = Patience);

using test_process::ChildProcess;
using test_process::Launch;
using test_process::LineReader;
using test_process::Output;

// Xvfb on a free display for the life of the test program; sets DISPLAY for this process and
// its children. False, with the reason, when no X server can start.
bool StartSharedXServer(std::string& whyNot);

// zelkaro-programmer-sim at instant speed on a ChipSize-byte chip, its port linked at link.
// Its dump and trace go to files named after filesBase.
class Simulator {
 public:
  Simulator(const std::filesystem::path& link, const std::filesystem::path& filesBase,
            const std::vector<std::string>& faults = {});
  const std::string& SlavePath() const { return slave_; }
  std::vector<std::uint8_t> Trace() const;                // every byte received, in order
  std::optional<std::vector<std::uint8_t>> Chip() const;  // the dump after the last run, if any
  // The trace once it holds at least that many bytes, or as it is when the time is up.
  std::vector<std::uint8_t> WaitForTrace(std::size_t bytes) const;
  // The dump once a run has ended, or nullopt when none did in time.
  std::optional<std::vector<std::uint8_t>> WaitForChip() const;
  ChildProcess& Process() { return *process_; }

 private:
  std::filesystem::path dump_;
  std::filesystem::path trace_;
  std::unique_ptr<ChildProcess> process_;
  std::string slave_;
};

enum class Control { FlashHex, FlashBin, Erase, Com1, Com2 };

// The built program with its window shown.
class ZelkaroWindow {
 public:
  struct Setup {
    std::string com1;
    std::string com2;
    bool asNobody = false;  // run under uid/gid NobodyId (needs root and setpriv)
    std::vector<std::string> arguments;  // after the program's name
    std::filesystem::path workingFolder;  // empty: the test's own
  };
  explicit ZelkaroWindow(const Setup& setup);  // waits for the main window; throws if none

  void Click(Control control);
  // The open file dialog's window, waited for; throws if none appears.
  std::string WaitForFileDialog();
  // Replaces the name field's pattern with the path; the dialog stays open.
  void TypeFileName(const std::string& dialog, const std::filesystem::path& file);
  void PressReturn(const std::string& window);
  void PressKey(const std::string& window, const std::string& key);
  // Return until the dialog takes the typed name: under load the name field's completion popup
  // can open late and take the first Return for itself.
  bool ConfirmDialog(const std::string& dialog);
  // Escape until the dialog has gone (the first may only close the completer's popup).
  bool CancelDialog(const std::string& dialog);
  // Click, then answer the file dialog with the path.
  void ChooseFile(Control command, const std::filesystem::path& file);

  // A second visible window named "Zelkaro" besides the main one.
  std::optional<std::string> WaitForErrorBox();
  bool DismissErrorBox(const std::string& box);

  // The next outcome line on stderr without its "zelkaro: "; a note when none came in time.
  std::string NextReport();
  bool Running() { return process_->Running(); }
  ChildProcess& Process() { return *process_; }
  const std::string& MainWindow() const { return main_; }
  // Any of its descriptors is on the device, even one whose line has gone.
  bool HoldsOpen(const std::string& device) const;

 private:
  std::vector<std::string> VisibleWindows(const std::string& nameRegex) const;
  bool Gone(const std::string& window, const std::string& nameRegex) const;

  // Qt's runtime folder, the program's own: without XDG_RUNTIME_DIR Qt would leave one in the
  // temporary folder. Declared first, so it goes after the program.
  TempDir runtime_;
  std::unique_ptr<ChildProcess> process_;
  std::string main_;
};

// True when another program could take the port now: it opens and flock(LOCK_EX|LOCK_NB) holds.
bool PortIsFree(const std::filesystem::path& port);

// The port opened and locked with flock(LOCK_EX), as another program holding it would.
class PortHolder {
 public:
  explicit PortHolder(const std::filesystem::path& port);  // throws when it cannot take the port
  void Release() { fd_.Reset(); }

 private:
  UniqueFd fd_;
};

// The chip after flashing image onto an erased chip.
std::vector<std::uint8_t> ChipWith(const std::vector<std::uint8_t>& image);

// Root, with setpriv at hand to drop to NobodyId.
bool CanRunAsNobody();

// Each test: the shared X server (or a skip), a fresh folder, COM1 and COM2 names inside it.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::filesystem::path BinFile(const std::string& name, const std::vector<std::uint8_t>& image) const;
  // Made by srec_cat from the image, 16 data bytes a record.
  std::filesystem::path HexFile(const std::string& name, const std::vector<std::uint8_t>& image) const;

  TempDir dir;
  std::filesystem::path com1 = dir.Path() / "com1";
  std::filesystem::path com2 = dir.Path() / "com2";
};

}  // namespace e2e
