/*
 * Turns a command's result into an exit code, an outcome word, a result line and a JSON object.
 * ExitCodeFor and OutcomeName sort the same outcomes in separate switches and must change
 * together, or the JSON's outcome would contradict its exit code. OutcomeOf bundles these for a
 * command that told its end, LostWorkerOutcome for one that did not, with a fixed code and word.
 * Both get their JSON from JsonOf, so the fields keep one order.
 */
#include "command_report.h"

#include "json_text.h"
#include "port_outcome.h"
#include "programming/command_table.h"
#include "programming/command_texts.h"
#include "programming/sha256.h"

namespace {

const char* OutcomeName(const CommandResult& result) {
  switch (result.Outcome) {
    case CommandOutcome::Done:
      // Checked before the echoes: with no port opened, an empty Failed list would otherwise read
      // as ok.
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

std::string ImageSha256(const LoadedImage& image) {
  // HighestAddress is inclusive: 99 gives 100 bytes, addresses 0 to 99, gaps in the image
  // included.
  return Sha256Hex(image.Bytes.data(), std::size_t{image.HighestAddress} + 1);
}

std::string ResultLine(const CommandResult& result) {
  std::string line = EscapeControls(result.Port) + ": " + ReportLine(result);
  if (!result.Upload.Failed.empty()) line += "; not echoed back: " + AddressRanges(result.Upload.Failed);
  return line;
}

// A command can exit with 0 and still be trouble: a missing end record or a repeated erase also
// sends its line to stderr.
bool ResultIsTrouble(const CommandResult& result) {
  return ExitCodeFor(result) != ExitAllEchoed || result.EndRecordMissing || result.EraseRepeated;
}

namespace {

JsonObject JsonOf(const CommandResult& result, const std::string& filePath, const std::string& imageSha256,
                  const char* outcome, int exitCode, const std::string& message) {
  JsonObject json;
  json.Add("port", result.Port).Add("command", CommandWord(result.Kind));
  if (filePath.empty())
    json.AddNull("file");
  else
    json.Add("file", filePath);
  // An empty digest leaves its field out, where an empty path still gives a null file.
  if (!imageSha256.empty()) json.Add("sha256", imageSha256);
  // The braces choose the int64 overload: a plain int converts equally well to bool, int64 and
  // double, so the call would be ambiguous.
  json.Add("outcome", outcome)
      .Add("exit_code", std::int64_t{exitCode})
      .Add("bytes", std::int64_t{result.Upload.Total})
      .Add("sent", std::int64_t{result.Upload.Sent})
      .Add("failed", result.Upload.Failed)
      .Add("seconds", result.Seconds)
      .Add("port_opened", result.PortOpened);
  if (!result.PortFailure.empty()) json.Add("port_failure", result.PortFailure);
  if (!result.Error.empty()) json.Add("error", result.Error);
  json.Add("end_record_missing", result.EndRecordMissing)
      .Add("erase_repeated", result.EraseRepeated)
      .Add("message", message);
  return json;
}

}  // namespace

std::string ResultJson(const CommandResult& result, const std::string& filePath, const std::string& imageSha256) {
  return JsonOf(result, filePath, imageSha256, OutcomeName(result), ExitCodeFor(result), ResultLine(result)).Text();
}

PortOutcome OutcomeOf(const CommandResult& result, const std::string& filePath, const std::string& imageSha256) {
  PortOutcome outcome;
  outcome.Port = result.Port;
  outcome.ExitCode = ExitCodeFor(result);
  outcome.Line = ResultLine(result);
  outcome.Trouble = ResultIsTrouble(result);
  outcome.Json = ResultJson(result, filePath, imageSha256);
  return outcome;
}

PortOutcome LostWorkerOutcome(const CommandResult& known, const std::string& filePath, const std::string& imageSha256) {
  PortOutcome outcome;
  outcome.Port = known.Port;
  // Not taken from ExitCodeFor, which would turn a Failed outcome into the code for bytes not
  // echoed.
  outcome.ExitCode = ExitWorkerLost;
  outcome.Line = EscapeControls(known.Port + ": error: " + known.Error);
  outcome.Trouble = true;
  outcome.Json = JsonOf(known, filePath, imageSha256, "worker-lost", ExitWorkerLost, outcome.Line).Text();
  return outcome;
}
