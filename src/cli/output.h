// zelkaro-cli's lines on stdout and stderr, with their write errors kept: a production line
// must not take a result that never reached it for one that did.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// Writes line and a newline, and flushes.
void Print(std::FILE* stream, const std::string& line);

// Why the output could not be written ("No space left on device"), once stdout, or a line
// Print wrote, has failed; flushes stdout first. Without stderrCounts only stdout's failures
// count: with --json the results go there, and a line that did not reach stderr lost none.
std::optional<std::string> OutputFailure(bool stderrCounts = true);
