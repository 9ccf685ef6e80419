#include "command_trace.h"

const char* TraceStepName(TraceStep step) {
  switch (step) {
    case TraceStep::Open: return "open";
    case TraceStep::Settings: return "settings";
    case TraceStep::Erase: return "erase";
    case TraceStep::EraseCheck: return "erase check";
    case TraceStep::FirstPair: return "first pair";
    case TraceStep::End: return "end";
    case TraceStep::Close: return "close";
  }
  return "?";
}
