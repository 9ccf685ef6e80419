// Arbitrary bytes as a worker's stdout, cut at an arbitrary point. The parent must never hold
// more than one bounded line, and what it takes for an outcome must be what that outcome's
// message says when sent again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "worker_protocol.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "worker_messages_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  MessageLines lines;
  WorkerMessages messages;
  const auto take = [&](std::string_view line) {
    if (line.size() > MaxMessageSize) Fail("a line beyond the bound was handed on");
    return messages.Take(line);
  };
  if (lines.Feed(bytes.data(), cut, take)) lines.Feed(bytes.data() + cut, bytes.size() - cut, take);
  ParseImageMessage(bytes);

  if (const auto outcome = messages.Outcome()) {
    const std::string again = OutcomeMessage(*outcome);
    MessageLines lines2;
    WorkerMessages messages2;
    if (!lines2.Feed(again.data(), again.size(), [&](std::string_view line) { return messages2.Take(line); }))
      Fail("an outcome taken once is refused when sent again");
    const auto back = messages2.Outcome();
    if (!back || back->Port != outcome->Port || back->Line != outcome->Line || back->Json != outcome->Json ||
        back->ExitCode != outcome->ExitCode || back->Trouble != outcome->Trouble)
      Fail("an outcome does not survive being sent again");
  }
  return 0;
}
