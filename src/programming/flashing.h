// The commands that talk to the programmer: "Erase", and the flashing sequence shared by
// "Flash hex" and "Flash bin".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "image.h"
#include "log.h"

class ByteSource;

// Reads a whole opened file into image, writing its dump into log; throws LoadError when the
// file cannot be read or is refused.
using Loader = void (*)(ByteSource& file, Log& log, LoadedImage& image);

struct FlashCommand {
  const char* Pattern;  // what the file dialog's name field shows when it opens
  Loader Load;
};

extern const FlashCommand FlashHexCommand;
extern const FlashCommand FlashBinCommand;

// What the sequence needs from the window.
struct FlashingUi {
  Log& log;
  // The chosen file, or nothing when the user cancelled.
  std::function<std::optional<std::filesystem::path>(const char* pattern)> ChooseFile;
  std::function<void(const std::string& caption)> ShowFailedAddress;
};

enum class FlashOutcome {
  Cancelled,
  Uploaded,
  UploadedWithoutPort,  // the port did not open: every byte counts as failed
};

// Opens the port, loads the chosen file, erases, uploads, reports the last failed address and
// closes the port. A file that cannot be loaded throws LoadError before anything reaches the
// programmer; the port is closed on every path.
FlashOutcome RunFlashingSequence(const FlashCommand& command, const char* portMode, FlashingUi& ui);

// "Erase": opens the port, sends CmdErase, closes it. No answer is read. False when the port
// did not open.
bool EraseCommand(const char* portMode);

// Label1's text after an upload: the last failed address in decimal, or " " when none failed.
std::string FailedAddressCaption();

// The last upload in words, e.g. "10 bytes sent, 2 not echoed back, the last at address 7".
std::string UploadSummary();
