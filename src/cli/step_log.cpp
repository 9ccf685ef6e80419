/*
 * Turns traced steps and pairs into single lines of text and hands them to a StderrBuffer, which
 * adds the newline. VerboseTrace builds the listeners; the first step heard fixes a time origin
 * that both share, and StepLine and PairLine place each event relative to it. The port and a
 * step's detail go through EscapeControls before they enter a line.
 */
#include "step_log.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "programming/byte_hex.h"
#include "programming/command_texts.h"
#include "stderr_buffer.h"

namespace {

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Head(const std::string& port, double atMs, double originMs) {
  // Milliseconds in, seconds out: atMs 1201 with originMs 1000 gives "+0.201 s".
  return "zelkaro-cli: " + EscapeControls(port) + " +" + Fixed((atMs - originMs) / 1000, 3) + " s ";
}

std::string Byte(std::uint8_t value) { return "0x" + ByteToHex(value); }

}  // namespace

std::string StepLine(const std::string& port, const TracedStep& step, double originMs) {
  std::string line = Head(port, step.StartMs, originMs) + TraceStepName(step.Step) + " " +
                     Fixed(step.EndMs - step.StartMs, 2) + " ms";
  if (!step.Detail.empty()) line += ": " + EscapeControls(step.Detail);
  return line;
}

std::string PairLine(const std::string& port, const TracedPair& pair, double originMs) {
  std::string line = Head(port, pair.SentMs, originMs) + "pair " + std::to_string(pair.Address) + ": sent " +
                     Byte(pair.Data);
  // A pair cast out ends here: its answers, span and echo state are not shown.
  if (pair.CastOut) return line + ", cast out: a byte came after its answer, not echoed";
  if (pair.Answers.empty()) {
    line += ", no answer";
  } else {
    line += pair.Answers.size() == 1 ? ", answer " : ", answers ";
    for (std::size_t i = 0; i < pair.Answers.size(); ++i)
      line += (i == 0 ? "" : ", ") + Byte(pair.Answers[i].Value) + " after " + Fixed(pair.Answers[i].DelayMs, 2) + " ms";
  }
  if (pair.Span > 1) line += " (for " + std::to_string(pair.Span) + " pairs)";
  return line + (pair.Echoed ? (pair.Late ? ", echoed late" : ", echoed") : ", not echoed");
}

CommandTrace VerboseTrace(const std::string& port, int level, StderrBuffer& out) {
  CommandTrace trace;
  if (level < 1) return trace;
  // Shared by both listeners, on the command's one thread.
  const auto origin = std::make_shared<std::optional<double>>();
  // out is held by reference, so it must outlive the returned trace; port and origin are captured
  // by value.
  trace.Step = [port, origin, &out](const TracedStep& step) {
    if (!*origin) *origin = step.StartMs;
    out.Append(StepLine(port, step, **origin));
  };
  if (level >= 2)
    trace.Pair = [port, origin, &out](const TracedPair& pair) {
      // A pair heard before any step shows +0.000 s and leaves the origin unset.
      out.Append(PairLine(port, pair, origin->value_or(pair.SentMs)));
    };
  return trace;
}
