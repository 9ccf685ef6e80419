// The user's commands as every front end runs them: what is asked, how far it got, how it ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "command_trace.h"
#include "upload.h"
#include "log.h"

enum class CommandKind { Erase, FlashHex, FlashBin };

// "Erase", "Flash hex", "Flash bin": the buttons' captions.
const char* CommandName(CommandKind kind);

enum class CommandStage { Idle, OpeningPort, ChoosingFile, Loading, Erasing, Uploading, Finished };

struct CommandProgress {
  CommandStage Stage = CommandStage::Idle;
  // Of the current stage: bytes of the file read while loading, pairs sent while uploading.
  std::uint64_t Done = 0;
  std::uint64_t Total = 0;
  std::uint32_t Mismatches = 0;  // answers that did not match, so far
  double StageSeconds = 0;       // since the stage began
};

enum class CommandOutcome {
  Done,            // ran to its end: the erase sent, or the image uploaded
  Cancelled,       // no file chosen, or an incomplete file not confirmed: nothing sent
  Refused,         // the file could not be used: nothing sent
  Failed,          // anything else went wrong
  PortNotOpened,   // a port was required and did not open: nothing loaded, nothing sent
  StoppedLoading,  // stopped before anything was sent
  Stopped,         // stopped during the upload: CmdEnd sent, the chip holds a partial program
  PortLost,        // the port went away (a failed write, a hung-up line): nothing more was sent
};

struct CommandResult {
  CommandKind Kind = CommandKind::Erase;
  CommandOutcome Outcome = CommandOutcome::Done;
  std::string Port;         // "COM2", or the device the mode text names
  bool PortOpened = false;
  std::string PortFailure;  // why the port did not open, in plain words
  std::string FileName;     // the chosen file, as messages name it
  std::string Error;        // Refused and Failed: the message for the user
  UploadReport Upload;
  bool EraseSent = false;         // the erase byte was written
  bool EraseRepeated = false;     // an answer to the erase showed a programmer left mid-pair
  bool EndRecordMissing = false;  // the HEX file had no end record
  double Seconds = 0;
};

struct CommandRequest {
  // A DiscardLog where nobody reads the dump.
  explicit CommandRequest(Log& dumpLog) : DumpLog(dumpLog) {}

  Log& DumpLog;                  // where the loaders write their dump
  CommandKind Kind = CommandKind::Erase;
  std::string PortMode;          // e.g. "COM2:9600,N,8,1"
  bool PaceBinaryLoad = true;    // the window paces its dump at 5 ms a byte
  bool RequirePort = false;      // load and send nothing when the port does not open
  // Flash commands: the image read and checked beforehand (by a front end that flashes one file
  // on several ports); the chosen file is then not read again.
  std::optional<LoadedImage> Image;
  // A verbose front end's listeners, which must outlive the command; null for none.
  const CommandTrace* Trace = nullptr;
};

// What a command asks of the front end that runs it. Called on the command's own thread; the
// front end asks its user there and blocks until they answer.
class CommandObserver {
 public:
  virtual ~CommandObserver() = default;
  // The file to flash, or nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> ChooseFile(const char* pattern) = 0;
  // Asked before erasing when the file may be incomplete; true flashes it anyway.
  virtual bool Confirm(const std::string& question) = 0;
  // The command's last act; its thread ends right after.
  virtual void Finished(const CommandResult& result) = 0;
};
