// zelkaro-cli's text at its edges with the system. Inside, every text is UTF-8. On Windows the
// command line comes in UTF-16 and a console shows UTF-16 whatever its code page; a pipe or a
// file gets UTF-8, as on Linux.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The arguments after the program's name, in UTF-8: on Windows read from the UTF-16 command
// line (argv holds the ANSI code page's guess at it), on Linux argv as it is.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes text to stream: as UTF-16 to a Windows console, as the bytes it is elsewhere. False
// when the write failed.
bool WriteText(std::FILE* stream, const std::string& text);
