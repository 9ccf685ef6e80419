// What zelkaro-cli needs to know about where its output goes.
#pragma once

#include <cstddef>
#include <cstdio>

// The stream is a terminal (a console on Windows), not a pipe or a file.
bool IsTerminal(std::FILE* stream);

// A terminal that takes ANSI cursor movement (on Windows a console that takes virtual terminal
// sequences once asked to; a TERM=dumb terminal does not).
bool TakesCursorMoves(std::FILE* stream);

// The terminal's width in characters; 80 when it cannot be told.
std::size_t TerminalColumns(std::FILE* stream);
