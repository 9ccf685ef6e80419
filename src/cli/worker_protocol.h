// What a parent and its worker processes (one port of several) tell each other, one line a
// message. The parent sends the image to flash on the worker's stdin; the worker tells its
// progress now and then on its stdout and at its end the outcome of its port. Every line is
// bounded and checked: a worker that sends anything else is refused, not believed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port_outcome.h"
#include "programming/command.h"

// Longer than any message: the image line is about 10 KiB.
inline constexpr std::size_t MaxMessageSize = 64 * 1024;

// The image with its digest, so the worker flashes exactly the bytes the parent read.
std::string ImageMessage(const LoadedImage& image);
// The image of an image message whose bytes match its digest; nothing for anything else.
std::optional<LoadedImage> ParseImageMessage(std::string_view line);
// The first line of in, at most MaxMessageSize long, parsed as an image message.
std::optional<LoadedImage> ReadImageMessage(std::FILE* in);

std::string ProgressMessage(const CommandProgress& progress);
// A production log line of one try, for the parent to append.
std::string LogMessage(const std::string& logLine);
// Two lines: the outcome, then its JSON object.
std::string OutcomeMessage(const PortOutcome& outcome);

// Cuts a stream of bytes into lines (a '\r' before the '\n' dropped), refusing one that grows
// beyond MaxMessageSize.
class MessageLines {
 public:
  // Hands each complete line to take; false, keeping nothing more, once a line is too long or
  // take refused one.
  bool Feed(const char* bytes, std::size_t n, const std::function<bool(std::string_view line)>& take);

 private:
  std::string pending_;
};

// Reads a worker's messages line by line and keeps what they said.
class WorkerMessages {
 public:
  // False for a line that is none of the messages, or one out of order.
  bool Take(std::string_view line);
  const CommandProgress& Progress() const { return progress_; }
  // Once the worker has told its outcome and its JSON.
  std::optional<PortOutcome> Outcome() const;
  // The log lines told since the last call, in order.
  std::vector<std::string> TakeLogLines();

 private:
  CommandProgress progress_;
  std::optional<PortOutcome> outcome_;
  bool haveJson_ = false;
  std::vector<std::string> logLines_;
};
