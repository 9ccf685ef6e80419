/*
 * Turns a command's result or its running progress into the words and figures a front end shows,
 * keeping no state between calls. For a command that has ended, ReportLine picks a sentence by
 * outcome and joins it from small helpers, while LabelCaption and StoppedMessage give shorter
 * forms. The helpers pass port, file and error strings on raw, so ReportLine and StoppedMessage
 * escape the text they build. For a running command, StatusText and WindowTitle add a time
 * estimate from CommandSecondsLeft, and ProgressBarOf gives the matching bar.
 */
#include "command_texts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "command_table.h"

const char* CommandName(CommandKind kind) { return FactsOf(kind).Caption; }

// Cuts at the last colon, so "COM2:9600,N,8,1" gives "COM2" and a name that itself holds a colon
// stays whole. Text without a colon comes back unchanged.
std::string PortNameOf(std::string_view portMode) {
  const auto colon = portMode.rfind(':');
  return std::string(colon == std::string_view::npos ? portMode : portMode.substr(0, colon));
}

// Makes control characters visible, so that a newline in a file name cannot break a one-line
// report. Other bytes, including the rest of UTF-8, pass through unchanged.
std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and pass the c
    // < 0x20 test as a control.
    const auto c = static_cast<unsigned char>(text[i]);
    char code[8];
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080…U+009F in UTF-8: the C1 controls, which some terminals obey as escapes.
      std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned char>(text[++i]));
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Joins runs of consecutive addresses: 3, 4, 5, 9 gives "3-5, 9". The input is taken in its given
// order and not sorted, so a repeated or descending address starts a new entry. The comparison is
// done in int, so 65535 followed by 0 is not a run.
std::string AddressRanges(const std::vector<std::uint16_t>& addresses) {
  std::string out;
  for (std::size_t i = 0; i < addresses.size();) {
    std::size_t j = i;
    while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
    if (!out.empty()) out += ", ";
    out += std::to_string(addresses[i]);
    if (j > i) out += "-" + std::to_string(addresses[j]);
    i = j + 1;
  }
  return out;
}

namespace {

// Needs at least one failed address, since back() on an empty vector is undefined; callers test
// Failed first.
std::string NotEchoed(const UploadReport& upload) {
  return std::to_string(upload.Failed.size()) + " not echoed back, the last at address " +
         std::to_string(upload.Failed.back());
}

// "; 12 answered late": answers the grace after the read time-out caught.
std::string LateAnswers(const UploadReport& upload) {
  return upload.Late == 0 ? "" : "; " + std::to_string(upload.Late) + " answered late";
}

// Where an upload that ended early left the chip: "after 50 of 5001 bytes; the chip holds a
// partial program", or "after the erase; the chip is erased" when no byte went.
std::string EndedAfter(const UploadReport& upload) {
  if (upload.Sent == 0) return "after the erase; the chip is erased";
  return "after " + std::to_string(upload.Sent) + " of " + std::to_string(upload.Total) +
         " bytes; the chip holds a partial program";
}

}  // namespace

std::string UploadSummary(const UploadReport& upload) {
  std::string summary = std::to_string(upload.Sent) + " bytes sent, ";
  return summary + (upload.Failed.empty() ? "all echoed back" : NotEchoed(upload)) + LateAnswers(upload);
}

namespace {

std::string PortDidNotOpen(const CommandResult& result) {
  std::string text = result.Port + " did not open";
  if (!result.PortFailure.empty()) text += " (" + result.PortFailure + ")";
  return text;
}

// Each warning begins with its own "; ", so the result can be appended to any sentence and is
// empty when there is nothing to warn of.
std::string Warnings(const CommandResult& result) {
  std::string text;
  if (result.EraseRepeated)
    text += "; the programmer was still waiting for the data byte of an unfinished earlier run and took the erase "
            "for it, so the erase was sent again";
  if (result.EndRecordMissing && result.Outcome != CommandOutcome::Refused && result.Outcome != CommandOutcome::Failed)
    text += "; warning: " + NoEndRecordText(result.FileName);
  return text;
}

// How a command that ended before its end ended, without the command's name.
std::string EndedEarly(const CommandResult& result) {
  if (result.Outcome == CommandOutcome::Stopped) return "stopped " + EndedAfter(result.Upload);
  const std::string gone = result.Port + " went away";
  if (result.Kind == CommandKind::Erase) return result.EraseSent ? "sent, then " + gone : gone + "; nothing was sent";
  if (!result.EraseSent) return gone + " before the erase; nothing was sent, the chip is as it was";
  // Whether a programmer going away took the erase with it cannot be told.
  if (result.Upload.Sent == 0) return gone + " after the erase was sent; nothing was programmed";
  return gone + " " + EndedAfter(result.Upload);
}

// The report before escaping. Every outcome but Done returns from inside the switch, so the code
// after it deals with commands that ran to their end.
std::string Unescaped(const CommandResult& result) {
  const std::string name = std::string(CommandName(result.Kind)) + ": ";
  switch (result.Outcome) {
    case CommandOutcome::Refused:
    case CommandOutcome::Failed:
      return "error: " + result.Error;
    case CommandOutcome::PortNotOpened:
      return name + PortDidNotOpen(result) + ", nothing sent";
    case CommandOutcome::Cancelled:
      return name + "cancelled" + Warnings(result);
    case CommandOutcome::StoppedLoading:
      return name + "stopped" + (result.FileName.empty() ? "" : " while loading " + result.FileName) +
             "; nothing was sent";
    case CommandOutcome::Stopped:
    case CommandOutcome::PortLost: {
      std::string text = name + EndedEarly(result);
      if (!result.Upload.Failed.empty()) text += "; " + NotEchoed(result.Upload);
      return text + LateAnswers(result.Upload) + Warnings(result);
    }
    case CommandOutcome::Done:
      break;
  }
  // A command can be Done without an open port when the request did not require one, so both kinds
  // check PortOpened before claiming that anything was sent.
  if (result.Kind == CommandKind::Erase)
    return name + (result.PortOpened ? "sent" : PortDidNotOpen(result) + ", nothing sent") + Warnings(result);
  if (!result.PortOpened)
    return name + PortDidNotOpen(result) + "; all " + std::to_string(result.Upload.Total) +
           " bytes count as failed" + Warnings(result);
  return name + UploadSummary(result.Upload) + Warnings(result);
}

}  // namespace

// Escaping the finished sentence once covers the port, file and error strings wherever they were
// put in.
std::string ReportLine(const CommandResult& result) { return EscapeControls(Unescaped(result)); }

// Nothing means the label stays as it is; a clean upload gives a single space, and one with
// failures the last failed address.
std::optional<std::string> LabelCaption(const CommandResult& result) {
  if (result.Kind == CommandKind::Erase) return std::nullopt;
  if (result.Outcome == CommandOutcome::Stopped) return "Stopped at " + std::to_string(result.Upload.Sent);
  // A port gone before the erase left the chip, and so the label, as they were.
  if (result.Outcome == CommandOutcome::PortLost && result.EraseSent)
    return "Port lost at " + std::to_string(result.Upload.Sent);
  if (result.Outcome != CommandOutcome::Done) return std::nullopt;
  if (result.Upload.Failed.empty()) return " ";
  return std::to_string(result.Upload.Failed.back());
}

// Empty for outcomes other than the three handled here, so a caller can tell that there is no
// message to show.
std::string StoppedMessage(const CommandResult& result) {
  const std::string name = CommandName(result.Kind);
  if (result.Outcome == CommandOutcome::Stopped) return EscapeControls(name + " " + EndedEarly(result) + ".");
  if (result.Outcome == CommandOutcome::PortLost) {
    const std::string last = result.Upload.Failed.empty()
                                 ? ""
                                 : "; the last byte not echoed back is at address " +
                                       std::to_string(result.Upload.Failed.back());
    return EscapeControls(name + ": " + EndedEarly(result) + last + ".");
  }
  if (result.Outcome == CommandOutcome::StoppedLoading) return name + " stopped before anything was sent; the chip is as it was.";
  return {};
}

std::string IncompleteFileQuestion(const std::string& fileName) {
  return NoEndRecordText(EscapeControls(fileName)) + ". Flash it anyway?";
}

// Adds the name as given: the caller escapes it beforehand, as IncompleteFileQuestion does, or
// escapes the whole text later, as ReportLine does.
std::string NoEndRecordText(const std::string& shownName) {
  return shownName + " has no end record and may be incomplete";
}

// Assumes the rest goes at the stage's average pace so far: 200 of 1000 done in 4 s leaves 4 / 200
// * 800 = 16 s.
std::optional<double> SecondsLeft(const CommandProgress& progress) {
  // Rules out a division by zero and, as the counts are unsigned, a Total - Done that would wrap
  // to a huge number.
  if (progress.Done == 0 || progress.Total <= progress.Done || progress.StageSeconds <= 0) return std::nullopt;
  return progress.StageSeconds / static_cast<double>(progress.Done) * static_cast<double>(progress.Total - progress.Done);
}

// While a raw image loads, the estimate also covers the upload to come, whose length the file size
// already tells. A HEX file's size counts text, so its load gets no estimate.
std::optional<double> CommandSecondsLeft(CommandKind kind, const CommandProgress& progress) {
  const auto stageLeft = SecondsLeft(progress);
  if (progress.Stage == CommandStage::Uploading) return stageLeft;
  if (progress.Stage != CommandStage::Loading || kind != CommandKind::FlashBin || !stageLeft) return std::nullopt;
  // A file longer than the image is refused at its end; until then its upload counts as the
  // whole image's.
  const auto uploadBytes = std::min<std::uint64_t>(progress.Total, ImageSize);
  return *stageLeft + static_cast<double>(uploadBytes) * UploadSecondsPerByte;
}

std::string MinutesSeconds(double seconds) {
  // Rounds up, so 61.2 s shows as "1:02" and 0:00 appears only when no time is left. Minutes do
  // not roll over into hours: 3600 s is "60:00".
  const auto whole = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

std::string StatusText(CommandKind kind, const CommandProgress& progress) {
  std::string text = std::string(CommandName(kind)) + ": " + StageWord(progress.Stage);
  const bool counted = progress.Stage == CommandStage::Loading || progress.Stage == CommandStage::Uploading;
  if (!counted) return text;
  // A HEX file's load counts bytes of text, not of the image: the percentage says enough.
  if (progress.Stage == CommandStage::Loading && kind == CommandKind::FlashHex) {
    // Integer division rounds down, so 999 of 1000 is 99% and 100% waits for the last byte. An
    // empty total counts as complete instead of dividing by zero.
    const auto percent = progress.Total == 0 ? 100 : progress.Done * 100 / progress.Total;
    return text + " " + std::to_string(percent) + "%";
  }
  text += " " + std::to_string(progress.Done) + "/" + std::to_string(progress.Total);
  if (const auto left = CommandSecondsLeft(kind, progress)) text += ", " + MinutesSeconds(*left) + " left";
  return text;
}

std::string WindowTitle(std::optional<CommandKind> running, const CommandProgress& progress) {
  if (!running) return "Zelkaro";
  // The three bytes are an en dash in UTF-8. The space after them also ends the last hex escape,
  // which would otherwise swallow a following hex digit.
  return "Zelkaro \xE2\x80\x93 " + StatusText(*running, progress);
}

ProgressBarView ProgressBarOf(const CommandProgress& progress) {
  // Finished counts too, because CommandRunner keeps the last stage's figures when it enters that
  // stage.
  const bool counted = progress.Stage == CommandStage::Loading || progress.Stage == CommandStage::Uploading ||
                       progress.Stage == CommandStage::Finished;
  if (!counted) return {ProgressBarView::Mode::Busy};
  // The total is zero from the start of a stage until its first progress call, when there is no
  // range to show yet.
  if (progress.Total == 0) return {ProgressBarView::Mode::Keep};
  // The view takes int while the counts are 64-bit, so larger values stop at INT_MAX instead of
  // turning negative.
  const auto clamp = [](std::uint64_t n) { return static_cast<int>(std::min<std::uint64_t>(n, INT_MAX)); };
  return {ProgressBarView::Mode::Count, clamp(progress.Done), clamp(progress.Total)};
}
