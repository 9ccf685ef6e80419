// The line model both windows' memos keep under the Log interface, as one table: the text before,
// one operation, the text after and the lines the Log then reads. Written with '\n'; each memo
// asks for it with its own line end.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "programming/log.h"

struct LogModelCase {
  std::string name;
  std::string before;  // the memo's text, UTF-8
  std::function<void(Log&)> operation;
  std::string after;
  std::vector<std::string> lines;
};
inline void PrintTo(const LogModelCase& c, std::ostream* os) { *os << c.name; }

inline const std::string LongLogLine(300, 'x');  // wraps several times at the memo's width

inline std::vector<LogModelCase> LogModelCases(std::string_view lineEnd) {
  const auto ends = [lineEnd](std::string text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string(lineEnd) : std::string(1, c);
    return out;
  };
  const auto nothing = [](Log&) {};
  std::vector<LogModelCase> cases{
      {"EmptyTextHasNoLines", "", nothing, "", {}},
      {"TerminatedLine", "a\n", nothing, "a\n", {"a"}},
      {"LoneLineEndIsOneEmptyLine", "\n", nothing, "\n", {""}},
      {"UnterminatedTextIsALine", "a", nothing, "a", {"a"}},
      {"UnterminatedLastLine", "a\nb", nothing, "a\nb", {"a", "b"}},
      {"TrailingEmptyLine", "a\n\n", nothing, "a\n\n", {"a", ""}},
      {"ClearEmptiesTheText", "a\nb\n", [](Log& log) { log.Clear(); }, "", {}},
      {"AddLineToEmpty", "", [](Log& log) { log.AddLine("x"); }, "x\n", {"x"}},
      {"AddLineAfterTerminatedLine", "a\n", [](Log& log) { log.AddLine("x"); }, "a\nx\n", {"a", "x"}},
      {"AddLineEndsAnUnterminatedLineFirst", "a", [](Log& log) { log.AddLine("x"); }, "a\nx\n", {"a", "x"}},
      {"AddLineAfterEmptyLine", "\n", [](Log& log) { log.AddLine("x"); }, "\nx\n", {"", "x"}},
      {"AddEmptyLine", "a\n", [](Log& log) { log.AddLine(""); }, "a\n\n", {"a", ""}},
      {"SetMiddleLine", "a\nb\nc\n", [](Log& log) { log.SetLine(1, "x"); }, "a\nx\nc\n", {"a", "x", "c"}},
      {"SetUnterminatedLastLine", "a\nb", [](Log& log) { log.SetLine(1, "x"); }, "a\nx", {"a", "x"}},
      {"SetLineToEmpty", "abc\n", [](Log& log) { log.SetLine(0, ""); }, "\n", {""}},
      {"SetLineAfterTheLastIsIgnored", "a\n", [](Log& log) { log.SetLine(1, "x"); }, "a\n", {"a"}},
      {"SetNegativeLineIsIgnored", "a\n", [](Log& log) { log.SetLine(-1, "x"); }, "a\n", {"a"}},
      {"SetLineOnEmptyIsIgnored", "", [](Log& log) { log.SetLine(0, "x"); }, "", {}},
      {"SetLineReplacesAWrappedLineWhole", LongLogLine + "\nb\n", [](Log& log) { log.SetLine(0, "x"); }, "x\nb\n",
       {"x", "b"}},
      {"SecondLineAfterAWrappedLine", LongLogLine + "\nb\n", [](Log& log) { log.SetLine(1, "y"); },
       LongLogLine + "\ny\n", {LongLogLine, "y"}},
      {"Utf8RoundTrip", "a\n", [](Log& log) { log.SetLine(0, "COM1 geöffnet"); }, "COM1 geöffnet\n",
       {"COM1 geöffnet"}},
      // How a dump grows its current line: start it, then rewrite it byte by byte.
      {"DumpLineGrows", "\n",
       [](Log& log) {
         log.AddLine("0000 ");
         for (const char* byte : {"01 ", "02 ", "03 "}) log.SetLine(log.Count() - 1, log.Line(log.Count() - 1) + byte);
       },
       "\n0000 01 02 03 \n", {"", "0000 01 02 03 "}},
  };
  for (LogModelCase& c : cases) {
    c.before = ends(c.before);
    c.after = ends(c.after);
  }
  return cases;
}
