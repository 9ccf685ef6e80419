/*
 * Turns a CommandResult into what the user and scripts get: exit code, outcome word, text line and
 * JSON object. OutcomeOf bundles these for one port and try, and LostWorkerOutcome builds the same
 * bundle for a worker that gave no result of its own. Both go through JsonOf, so their objects
 * have the same fields. The start time is shared by the whole process and fixed at its first use,
 * so CommandStarted or SecondsSinceStarted has to be called early for the seconds to cover the
 * run.
 */
#include "command_report.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "json_text.h"
#include "port_outcome.h"
#include "programming/command_table.h"
#include "programming/command_texts.h"
#include "programming/sha256.h"
#include "serial/serial_link.h"

namespace {

// Sorts the outcomes as ExitCodeFor does, only with finer words; a change to one switch usually
// needs the same in the other. Done alone does not mean success: the port may not have opened, or
// some addresses may not have been echoed.
const char* OutcomeName(const CommandResult& result) {
  switch (result.Outcome) {
    case CommandOutcome::Done:
      if (!result.PortOpened) return "port-not-opened";
      return result.Upload.Failed.empty() ? "ok" : "not-echoed";
    case CommandOutcome::Cancelled: return "cancelled";
    case CommandOutcome::Refused: return "refused";
    case CommandOutcome::Failed: return "failed";
    case CommandOutcome::PortNotOpened: return "port-not-opened";
    case CommandOutcome::StoppedLoading:
    case CommandOutcome::Stopped: return "stopped";
    case CommandOutcome::PortLost: return "port-lost";
  }
  return "failed";
}

const char* CommandWord(CommandKind kind) { return FactsOf(kind).CliWord; }

}  // namespace

// Done is split by PortOpened first, as an empty Failed list says nothing when no byte was sent.
// Cancelled shares the code of Refused, and PortLost that of a port that did not open.
int ExitCodeFor(const CommandResult& result) {
  switch (result.Outcome) {
    case CommandOutcome::Done:
      if (!result.PortOpened) return ExitPortNotOpened;
      return result.Upload.Failed.empty() ? ExitAllEchoed : ExitNotEchoed;
    case CommandOutcome::Cancelled:
    case CommandOutcome::Refused: return ExitUsageOrRefused;
    case CommandOutcome::PortNotOpened:
    case CommandOutcome::PortLost: return ExitPortNotOpened;
    case CommandOutcome::StoppedLoading:
    case CommandOutcome::Stopped: return ExitStopped;
    case CommandOutcome::Failed: return ExitNotEchoed;
  }
  return ExitNotEchoed;
}

namespace {

using WallClock = std::chrono::system_clock;

WallClock::time_point StartTime() {
  // Set once, by whichever caller comes first; later calls return the same moment.
  static const WallClock::time_point start = WallClock::now();
  return start;
}

std::string IsoUtc(WallClock::time_point when) {
  const std::time_t seconds = WallClock::to_time_t(when);
  // The remainder is the part within the second: 1234567 ms leaves 567, printed as ".567".
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::tm utc{};
#ifdef _WIN32
  // The two platforms take the same arguments in opposite order.
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

}  // namespace

std::string IsoUtcNow() { return IsoUtc(WallClock::now()); }
const char* ResultOutcomeName(const CommandResult& result) { return OutcomeName(result); }
const char* ResultCommandWord(CommandKind kind) { return CommandWord(kind); }

// The text is made once, so each object of a run carries the same start; the reference stays valid
// until the program ends.
const std::string& CommandStarted() {
  static const std::string started = IsoUtc(StartTime());
  return started;
}

double SecondsSinceStarted() { return std::chrono::duration<double>(WallClock::now() - StartTime()).count(); }

std::string ErrorText(const std::string& message) {
  // The core's file errors begin as sentences; after "error: " they go on in lower case. Only
  // these words: a message may as well begin with a file's name.
  for (const char* word : {"Cannot ", "Unknown "})
    if (message.starts_with(word)) return static_cast<char>(message[0] - 'A' + 'a') + message.substr(1);
  return message;
}

// A null command points at the program's own help, "flash" at 'zelkaro-cli flash --help'. The line
// break is added after the escaping, which would otherwise be applied to it too.
std::string UsageErrorLine(const std::string& message, const char* command) {
  const std::string help = command != nullptr ? std::string(" ") + command : "";
  // The message repeats the user's words: a control character in them must not reach the terminal.
  return "zelkaro-cli: error: " + EscapeControls(message) + "\nTry 'zelkaro-cli" + help + " --help'.";
}

// Has no port, file or byte fields, as no command ran. A null command means the words did not get
// as far as naming one.
std::string UsageErrorJson(const std::string& message, const char* command) {
  JsonObject json;
  json.Add("schema", JsonSchema);
  if (command == nullptr)
    json.AddNull("command");
  else
    json.Add("command", command);
  return json.Add("outcome", "usage-error")
      .Add("exit_code", std::int64_t{ExitUsageOrRefused})
      .Add("started", CommandStarted())
      .Add("seconds", SecondsSinceStarted())
      .Add("error", message)
      .Text();
}

std::string ImageSha256(const LoadedImage& image) {
  // Covers address 0 up to and including the highest one, gaps between the data included, so Bytes
  // must hold at least that many.
  return Sha256Hex(image.Bytes.data(), std::size_t{image.HighestAddress} + 1);
}

namespace {

// "COM2 (/dev/ttyS1)", or the device path alone when that is the port's name.
std::string PortAndDevice(const std::string& port) {
  const std::string device = SerialLink::PortDevice(port);
  return device == port ? port : port + " (" + device + ")";
}

}  // namespace

std::string ResultLine(const CommandResult& result) {
  // Done with an unopened port has to be caught here, or it would go on to ReportLine like a
  // finished run.
  const bool notOpened = result.Outcome == CommandOutcome::PortNotOpened ||
                         (result.Outcome == CommandOutcome::Done && !result.PortOpened);
  if (notOpened)
    return EscapeControls("zelkaro-cli: error: " + PortAndDevice(result.Port) + " did not open" +
                          (result.PortFailure.empty() ? "" : ": " + result.PortFailure) + "; nothing sent");
  if (result.Outcome == CommandOutcome::Refused || result.Outcome == CommandOutcome::Failed)
    return EscapeControls("zelkaro-cli: error: " + result.Port + ": " + ErrorText(result.Error));
  std::string line = EscapeControls(result.Port) + ": " + ReportLine(result);
  if (!result.Upload.Failed.empty()) line += "; not echoed back: " + AddressRanges(result.Upload.Failed);
  return line;
}

// Wider than a failing exit code: a missing end record or a repeated erase counts too, though the
// command may have succeeded.
bool ResultIsTrouble(const CommandResult& result) {
  return ExitCodeFor(result) != ExitAllEchoed || result.EndRecordMissing || result.EraseRepeated;
}

namespace {

// failedKnown: false for a worker that was lost, whose chip's state nobody knows.
JsonObject JsonOf(const CommandResult& result, const std::string& filePath, const std::string& imageSha256,
                  const char* outcome, int exitCode, const std::string& message, std::optional<int> tryNumber,
                  bool failedKnown = true) {
  JsonObject json;
  json.Add("schema", JsonSchema)
      .Add("port", result.Port)
      .Add("device", SerialLink::PortDevice(result.Port))
      .Add("command", CommandWord(result.Kind))
      .AddOrNull("file", filePath)
      .AddOrNull("sha256", imageSha256)
      .Add("started", CommandStarted())
      .Add("outcome", outcome)
      .Add("exit_code", std::int64_t{exitCode})
      .Add("bytes", std::int64_t{result.Upload.Total})
      .Add("sent", std::int64_t{result.Upload.Sent});
  // An empty list would claim that every byte came back, so an unknown state is told as null.
  if (failedKnown)
    json.Add("failed", result.Upload.Failed);
  else
    json.AddNull("failed");
  json.Add("seconds", result.Seconds)
      .Add("port_opened", result.PortOpened)
      .AddOrNull("port_failure", result.PortFailure)
      .AddOrNull("error", result.Error)
      .Add("end_record_missing", result.EndRecordMissing)
      .Add("erase_repeated", result.EraseRepeated);
  if (tryNumber)
    json.Add("try", std::int64_t{*tryNumber});
  else
    json.AddNull("try");  // a lost worker's: which try it was on, it did not say
  json.Add("message", message);
  return json;
}

}  // namespace

// Reports a single run, so the try is fixed at 1 and the message has no note on tries.
std::string ResultJson(const CommandResult& result, const std::string& filePath, const std::string& imageSha256) {
  return JsonOf(result, filePath, imageSha256, OutcomeName(result), ExitCodeFor(result), ResultLine(result), 1).Text();
}

PortOutcome OutcomeOf(const CommandResult& result, const std::string& filePath, const std::string& imageSha256,
                      int tryNumber) {
  PortOutcome outcome;
  outcome.Port = result.Port;
  outcome.ExitCode = ExitCodeFor(result);
  outcome.Line = ResultLine(result) + (tryNumber > 1 ? " (on try " + std::to_string(tryNumber) + ")" : "");
  outcome.Trouble = ResultIsTrouble(result);
  // Built after Line, which it takes as its message, so text and JSON both say "(on try 2)".
  outcome.Json = JsonOf(result, filePath, imageSha256, OutcomeName(result), outcome.ExitCode, outcome.Line, tryNumber)
                     .Text();
  return outcome;
}

// Outcome word and exit code are set directly, because the switches above have no case for a lost
// worker. The known result supplies the port, the command and the error text; failed and try
// become null.
PortOutcome LostWorkerOutcome(const CommandResult& known, const std::string& filePath, const std::string& imageSha256) {
  PortOutcome outcome;
  outcome.Port = known.Port;
  outcome.ExitCode = ExitWorkerLost;
  outcome.Line = EscapeControls("zelkaro-cli: error: " + known.Port + ": " + known.Error);
  outcome.Trouble = true;
  outcome.Json = JsonOf(known, filePath, imageSha256, "worker-lost", ExitWorkerLost, outcome.Line, std::nullopt, false).Text();
  return outcome;
}
