#include "command_report.h"

#include "json_text.h"
#include "port_outcome.h"
#include "programming/command_table.h"
#include "programming/command_texts.h"

namespace {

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
    case CommandOutcome::PortNotOpened: return ExitPortNotOpened;
    case CommandOutcome::StoppedLoading:
    case CommandOutcome::Stopped: return ExitStopped;
    case CommandOutcome::Failed: return ExitNotEchoed;
  }
  return ExitNotEchoed;
}

std::string ResultLine(const CommandResult& result) {
  std::string line = EscapeControls(result.Port) + ": " + ReportLine(result);
  if (!result.Upload.Failed.empty()) line += "; not echoed back: " + AddressRanges(result.Upload.Failed);
  return line;
}

bool ResultIsTrouble(const CommandResult& result) {
  return ExitCodeFor(result) != ExitAllEchoed || result.EndRecordMissing || result.EraseRepeated;
}

std::string ResultJson(const CommandResult& result, const std::string& filePath) {
  JsonObject json;
  json.Add("port", result.Port).Add("command", CommandWord(result.Kind));
  if (filePath.empty())
    json.AddNull("file");
  else
    json.Add("file", filePath);
  json.Add("outcome", OutcomeName(result))
      .Add("exit_code", std::int64_t{ExitCodeFor(result)})
      .Add("bytes", std::int64_t{result.Upload.Total})
      .Add("sent", std::int64_t{result.Upload.Sent})
      .Add("failed", result.Upload.Failed)
      .Add("seconds", result.Seconds)
      .Add("port_opened", result.PortOpened);
  if (!result.PortFailure.empty()) json.Add("port_failure", result.PortFailure);
  if (!result.Error.empty()) json.Add("error", result.Error);
  json.Add("end_record_missing", result.EndRecordMissing)
      .Add("erase_repeated", result.EraseRepeated)
      .Add("message", ResultLine(result));
  return json.Text();
}

PortOutcome OutcomeOf(const CommandResult& result, const std::string& filePath) {
  PortOutcome outcome;
  outcome.Port = result.Port;
  outcome.ExitCode = ExitCodeFor(result);
  outcome.Line = ResultLine(result);
  outcome.Trouble = ResultIsTrouble(result);
  outcome.Json = ResultJson(result, filePath);
  return outcome;
}
