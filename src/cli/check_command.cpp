/*
 * Checks a firmware file without touching a port: the loader that serves flashing reads it, and
 * the result goes out as text or as one JSON object. RunCheck drives this, and a loader exception
 * ends in Refused, which gives the error and the exit code. CheckJson supplies the fields both
 * endings share, so the two objects begin alike.
 */
#include "check_command.h"

#include <cstdio>
#include <exception>

#include "command_report.h"
#include "json_text.h"
#include "output.h"
#include "programming/command_texts.h"
#include "programming/discard_log.h"
#include "programming/flashing.h"
#include "programming/input_file.h"
#include "programming/vector_log.h"
#include "utf8_path.h"

namespace {

// The fields every check object begins with; check opens no port, so port and device are null.
JsonObject CheckJson(const CliOptions& options, FileFormat format, const char* outcome, int exitCode) {
  JsonObject json;
  json.Add("schema", JsonSchema)
      .AddNull("port")
      .AddNull("device")
      .Add("command", "check")
      .Add("file", Utf8Of(options.File))
      .Add("format", FormatName(format))
      .Add("started", CommandStarted())
      .Add("seconds", SecondsSinceStarted())
      .Add("outcome", outcome)
      .Add("exit_code", std::int64_t{exitCode});
  return json;
}

// The error line goes to stderr even under --json or --quiet. The JSON object carries the message
// as the loader worded it, without the lower-case start ErrorText may give.
int Refused(const CliOptions& options, FileFormat format, const std::string& error) {
  Print(stderr, "zelkaro-cli: error: " + EscapeControls(ErrorText(error)));
  if (options.Json) Print(stdout, CheckJson(options, format, "refused", ExitUsageOrRefused).Add("error", error).Text());
  return ExitUsageOrRefused;
}

}  // namespace

int RunCheck(const CliOptions& options) {
  // Outside the try: a name that reveals no format throws UsageError to the caller instead of
  // ending in Refused.
  const FileFormat format = FormatOf(options);
  VectorLog dump;
  DiscardLog unread;  // without --dump the loader builds no dump text at all
  LoadedImage image;
  try {
    // The cast gives both branches of the conditional one type, Log&; two different log classes
    // would not compile here.
    image = LoadFlashFile(FlashKindOf(format), options.File, options.Dump ? static_cast<Log&>(dump) : unread);
  } catch (const std::exception& error) {
    return Refused(options, format, error.what());
  }
  // Addresses count from 0, so a highest address of 511 makes 512 bytes. Widening to size_t comes
  // before the addition.
  const std::size_t size = std::size_t{image.HighestAddress} + 1;
  const std::string digest = ImageSha256(image);
  const std::string name = DisplayName(options.File);

  // With --json, stdout holds the object alone; the dump goes to stderr.
  if (options.Dump)
    for (const auto& line : dump.Lines) Print(options.Json ? stderr : stdout, line);
  // Tested before Quiet, so --quiet does not hold back the JSON object.
  if (options.Json) {
    Print(stdout, CheckJson(options, format, "ok", ExitAllEchoed)
                      .AddNull("error")
                      .Add("size", static_cast<std::int64_t>(size))
                      .Add("highest_address", std::int64_t{image.HighestAddress})
                      .Add("stored", static_cast<std::int64_t>(image.StoredCount))
                      .Add("sha256", digest)
                      .Add("end_record_missing", image.EndRecordMissing)
                      .Text());
  } else if (!options.Quiet) {
    Print(stdout, EscapeControls(name) + ": image size " + std::to_string(size) + " bytes (highest address + 1), " +
                      std::to_string(image.StoredCount) + " data bytes, sha256 " + digest);
  }
  // A missing end record only warns, even under --quiet; the exit code stays that of a good file.
  if (image.EndRecordMissing)
    Print(stderr, "zelkaro-cli: warning: " + NoEndRecordText(EscapeControls(name)));
  return ExitAllEchoed;
}
