#include "worker_protocol.h"

#include <cstdio>
#include <sstream>

namespace {
constexpr const char* ProgressWord = "progress ";
constexpr const char* OutcomeWord = "outcome ";
constexpr const char* JsonWord = "json ";
constexpr CommandStage LastStage = CommandStage::Finished;
}  // namespace

std::string ProgressMessage(const CommandProgress& p) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", p.StageSeconds);
  return ProgressWord + std::to_string(static_cast<int>(p.Stage)) + " " + std::to_string(p.Done) + " " +
         std::to_string(p.Total) + " " + std::to_string(p.Mismatches) + " " + seconds + "\n";
}

std::string OutcomeMessage(const PortOutcome& outcome) {
  // The result line is escaped, so it holds no newline; the port comes first, spaces and all.
  return OutcomeWord + std::to_string(outcome.ExitCode) + " " + (outcome.Trouble ? "1" : "0") + " " +
         std::to_string(outcome.Port.size()) + " " + outcome.Port + " " + outcome.Line + "\n" + JsonWord +
         outcome.Json + "\n";
}

bool WorkerMessages::Take(const std::string& line) {
  std::istringstream in(line);
  if (line.starts_with(ProgressWord)) {
    std::string word;
    int stage = -1;
    CommandProgress p;
    if (!(in >> word >> stage >> p.Done >> p.Total >> p.Mismatches >> p.StageSeconds)) return false;
    if (stage < 0 || stage > static_cast<int>(LastStage)) return false;
    p.Stage = static_cast<CommandStage>(stage);
    progress_ = p;
    return true;
  }
  if (line.starts_with(OutcomeWord)) {
    std::string word;
    PortOutcome outcome;
    int trouble = 0;
    std::size_t portSize = 0;
    if (!(in >> word >> outcome.ExitCode >> trouble >> portSize)) return false;
    in.get();  // the space before the port
    outcome.Port.resize(portSize);
    if (!in.read(outcome.Port.data(), static_cast<std::streamsize>(portSize)) || in.get() != ' ') return false;
    std::getline(in, outcome.Line);
    outcome.Trouble = trouble != 0;
    outcome_ = outcome;
    return true;
  }
  if (line.starts_with(JsonWord) && outcome_) {
    outcome_->Json = line.substr(std::string(JsonWord).size());
    haveJson_ = true;
    return true;
  }
  return false;
}

std::optional<PortOutcome> WorkerMessages::Outcome() const {
  if (!outcome_ || !haveJson_) return std::nullopt;
  return outcome_;
}
