/*
 * Builds the windows' explanatory texts from the command table and a finished command's result,
 * keeping no state between calls.
 */
#include "control_hints.h"

#include "command_table.h"
#include "command_texts.h"
#include "zelkaro/version.h"

const char* CommandHint(CommandKind kind) { return FactsOf(kind).Hint; }

// An empty caption or one of spaces alone gets the fallback name; other captions come back
// unchanged.
std::string FailedAddressName(const std::string& caption) {
  return caption.find_first_not_of(' ') == std::string::npos ? "Last failed address" : caption;
}

std::string AboutText() {
  return std::string("Zelkaro ") + ZelkaroVersion +
         "\nWrites a program into a microcontroller's flash through a programmer on a serial port.";
}

std::string StopHint(CommandKind kind) { return std::string("Stop ") + CommandName(kind) + " (Esc)"; }

std::optional<std::string> LastRunHint(const CommandResult& result) {
  // A stopped upload still has counts to tell; a lost port gives no hint, even after bytes were
  // sent.
  const bool uploaded = result.Outcome == CommandOutcome::Done || result.Outcome == CommandOutcome::Stopped;
  if (result.Kind == CommandKind::Erase || !uploaded) return std::nullopt;
  std::string hint = FailedAddressHint;
  const UploadReport& upload = result.Upload;
  if (upload.Failed.empty())
    return hint + ".\nLast run: all " + std::to_string(upload.Sent) + " bytes sent echoed back.";
  // Past 120 characters the list is cut at the last comma up to index 120, so no range is split.
  std::string where = AddressRanges(upload.Failed);
  // A programmer that answers nothing fails every byte: the list stays short enough to read.
  if (where.size() > 120) where = where.substr(0, where.rfind(',', 120)) + ", \xE2\x80\xA6";
  return hint + ".\nLast run: " + std::to_string(upload.Failed.size()) + " of " + std::to_string(upload.Sent) +
         " bytes sent did not echo back (" + where + ").";
}
