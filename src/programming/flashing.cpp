#include "flashing.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <string_view>

#include "answer_window.h"
#include "bin_loader.h"
#include "command_table.h"
#include "command_texts.h"
#include "hex_loader.h"
#include "input_file.h"
#include "load_error.h"
#include "serial/serial_link.h"

namespace {

using Loader = void (*)(ByteSource& file, Log& log, LoadedImage& image, const LoadHooks& hooks);

Loader LoaderFor(CommandKind kind) { return kind == CommandKind::FlashHex ? LoadHexFile : LoadBinFile; }

bool StopAsked(const CommandControl& control) {
  return control.Stop != nullptr && control.Stop->load(std::memory_order_relaxed);
}

void Begin(const CommandControl& control, CommandStage stage) {
  if (control.StageBegins) control.StageBegins(stage);
}

// An emptied memo still shows one empty line; both dumps start from that state.
void ClearForDump(Log& log) {
  log.Clear();
  log.AddLine("");
}

void Tell(const CommandTrace* trace, TraceStep step, double fromMs, double toMs, std::string detail = {}) {
  if (trace != nullptr && trace->Step) trace->Step({step, fromMs, toMs, std::move(detail)});
}

// The port for the whole command, as PortSession holds it, with its opening and closing timed.
class TracedPort {
 public:
  TracedPort(const char* mode, const CommandTrace* trace) : trace_(trace), session_(mode) {
    const SerialLink::OpenTimes times = SerialLink::LastOpenTimes();
    const std::string failure = session_.Opened ? "" : "failed: " + SerialLink::PortOpenFailure();
    Tell(trace_, TraceStep::Open, times.StartMs, times.DeviceOpenedMs, failure);
    Tell(trace_, TraceStep::Settings, times.DeviceOpenedMs, times.SettingsAppliedMs, failure);
  }
  // Closed here when traced, to time it; the session's own close then finds no port open.
  ~TracedPort() {
    if (trace_ == nullptr || !trace_->Step) return;
    const double from = SerialLink::ClockElapsedMs();
    SerialLink::PortClose();
    Tell(trace_, TraceStep::Close, from, SerialLink::ClockElapsedMs());
  }
  TracedPort(const TracedPort&) = delete;
  TracedPort& operator=(const TracedPort&) = delete;

  bool Opened() const { return session_.Opened; }

 private:
  const CommandTrace* trace_;
  const SerialLink::PortSession session_;
};

// The erase byte and its pause. The erase has no answer; one arriving anyway within an answer's
// window means the programmer was still waiting for the data byte of a pair an earlier run never
// finished, and took the erase for it. The erase sent again is then a real one. Nothing more is
// sent once the port went away.
void SendErase(CommandResult& result, const CommandTrace* trace) {
  using namespace SerialLink;
  constexpr int PauseMs = 20;
  const double startMs = ClockElapsedMs();
  PortDiscardInput();
  PortWriteByte(CmdErase);
  if (PortLost()) {
    Tell(trace, TraceStep::Erase, startMs, ClockElapsedMs(), "not sent: the port went away");
    return;
  }
  result.EraseSent = true;
  const double sentMs = ClockElapsedMs();
  ClockWaitMs(PauseMs);
  const double checkMs = ClockElapsedMs();
  Tell(trace, TraceStep::Erase, startMs, checkMs);
  const double leftMs = sentMs + AnswerWindowMs - checkMs;
  const bool answered = PortInputCount() > 0 ||
                        (leftMs > 0 && PortReadByteWithin(static_cast<int>(std::ceil(leftMs))) >= 0);
  Tell(trace, TraceStep::EraseCheck, checkMs, ClockElapsedMs(),
       answered ? "answered: the programmer was left mid-pair, erase sent again" : "no answer");
  if (!answered || PortLost()) return;
  result.EraseRepeated = true;
  const double againMs = ClockElapsedMs();
  PortDiscardInput();
  PortWriteByte(CmdErase);
  if (!PortLost()) ClockWaitMs(PauseMs);
  Tell(trace, TraceStep::Erase, againMs, ClockElapsedMs(), "again");
}

// Opens the request's port for the whole command. False when the command must end here.
bool PortReady(const CommandRequest& request, const TracedPort& port, CommandResult& result) {
  result.PortOpened = port.Opened();
  if (!port.Opened()) result.PortFailure = SerialLink::PortOpenFailure();
  if (port.Opened() || !request.RequirePort) return true;
  result.Outcome = CommandOutcome::PortNotOpened;
  return false;
}

void RunErase(const CommandRequest& request, const CommandControl& control, CommandResult& result) {
  Begin(control, CommandStage::OpeningPort);
  const TracedPort port(request.PortMode.c_str(), request.Trace);
  if (!PortReady(request, port, result)) return;
  Begin(control, CommandStage::Erasing);
  SendErase(result, request.Trace);
  if (SerialLink::PortLost()) result.Outcome = CommandOutcome::PortLost;
}

void RunFlashing(const CommandRequest& request, CommandObserver& observer, const CommandControl& control,
                 CommandResult& result) {
  using namespace SerialLink;
  Begin(control, CommandStage::OpeningPort);
  const TracedPort port(request.PortMode.c_str(), request.Trace);
  if (!PortReady(request, port, result)) return;
  ClockWaitMs(200);
  if (StopAsked(control)) {
    result.Outcome = CommandOutcome::StoppedLoading;
    return;
  }

  Begin(control, CommandStage::ChoosingFile);
  const auto chosen = observer.ChooseFile(FilePattern(request.Kind));
  if (!chosen) {
    result.Outcome = CommandOutcome::Cancelled;
    return;
  }
  result.FileName = DisplayName(*chosen);

  // The whole file is read and accepted before the chip is erased, so a file that cannot be
  // used leaves the chip as it was.
  Begin(control, CommandStage::Loading);
  LoadHooks hooks;
  hooks.Stop = control.Stop;
  if (request.PaceBinaryLoad) hooks.PauseAfterByte = [] { ClockWaitMs(5); };
  if (control.Progress) hooks.Progress = [&](std::uint64_t done, std::uint64_t total) { control.Progress(done, total, 0); };
  const LoadedImage image =
      request.Image ? *request.Image : LoadFlashFile(request.Kind, *chosen, request.DumpLog, hooks);
  result.EndRecordMissing = image.EndRecordMissing;
  if (image.EndRecordMissing && !observer.Confirm(IncompleteFileQuestion(result.FileName))) {
    result.Outcome = CommandOutcome::Cancelled;
    return;
  }
  if (StopAsked(control)) {
    result.Outcome = CommandOutcome::StoppedLoading;
    return;
  }
  AcceptImage(image);

  Begin(control, CommandStage::Erasing);
  SendErase(result, request.Trace);
  result.Upload.Total = UploadTotal();
  if (PortLost()) {
    result.Outcome = CommandOutcome::PortLost;
    return;
  }
  Begin(control, CommandStage::Uploading);
  UploadControl upload;
  upload.Stop = control.Stop;
  upload.Trace = request.Trace;
  if (control.Progress) upload.Progress = control.Progress;
  result.Upload = UploadImage(upload);
  result.Outcome = result.Upload.PortLost  ? CommandOutcome::PortLost
                   : result.Upload.Stopped ? CommandOutcome::Stopped
                                           : CommandOutcome::Done;
}

}  // namespace

const char* FilePattern(CommandKind kind) { return FactsOf(kind).Pattern; }

LoadedImage LoadFlashFile(CommandKind kind, const std::filesystem::path& path, Log& log, const LoadHooks& hooks) {
  LoadedImage image;
  InputFile file(path);
  ClearForDump(log);
  LoaderFor(kind)(file, log, image, hooks);
  if (image.StoredCount == 0) throw LoadError(file.Name() + " contains no data");
  return image;
}

CommandResult RunCommand(const CommandRequest& request, CommandObserver& observer, const CommandControl& control) {
  const auto start = std::chrono::steady_clock::now();
  CommandResult result;
  result.Kind = request.Kind;
  result.Port = PortNameOf(request.PortMode);
  try {
    if (request.Kind == CommandKind::Erase)
      RunErase(request, control, result);
    else
      RunFlashing(request, observer, control, result);
  } catch (const LoadStopped&) {
    result.Outcome = CommandOutcome::StoppedLoading;
  } catch (const LoadError& error) {
    result.Outcome = CommandOutcome::Refused;
    result.Error = error.what();
  } catch (const std::exception& error) {
    result.Outcome = CommandOutcome::Failed;
    result.Error = error.what();
  } catch (...) {
    result.Outcome = CommandOutcome::Failed;
    result.Error = "Unknown error";
  }
  result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Begin(control, CommandStage::Finished);
  return result;
}
