// The verbose lines of -v and -vv: each step of a command with its time, and with -vv each
// pair with its answer and delay. On stderr only, through a StderrBuffer, never in the JSON.
#pragma once

#include <string>

#include "programming/command_trace.h"

class StderrBuffer;

// "zelkaro-cli: COM2 +0.201 s erase 20.08 ms". originMs is the command's first step's start.
std::string StepLine(const std::string& port, const TracedStep& step, double originMs);
// "zelkaro-cli: COM2 +0.262 s pair 0: sent 0x3A, answer 0x3A after 0.31 ms, echoed".
std::string PairLine(const std::string& port, const TracedPair& pair, double originMs);

// Listeners that append these lines to out: the steps from level 1, the pairs too from level 2.
// The times are from the first step heard.
CommandTrace VerboseTrace(const std::string& port, int level, StderrBuffer& out);
