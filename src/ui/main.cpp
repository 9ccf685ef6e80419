// Zelkaro's entry: the window probes the ports as it is created; the command line asks for the
// version, the help, or a file to open as if it had been dropped on the window. A signal that
// stops the running command ends the program with 128 + its number once it has ended.
#include <cstdio>
#include <optional>

#include <QApplication>

#include "display_check.h"
#include "first_expose.h"
#include "fonts.h"
#include "form1.h"
#include "programming/stop_signals.h"
#include "window/window_arguments.h"
#include "zelkaro/version.h"

int main(int argc, char* argv[]) {
  // Before the display check: these answer on a terminal without one.
  const WindowArguments arguments = ParseWindowArguments(argc, argv);
  switch (arguments.Asked) {
    case WindowArguments::Ask::Version:
      std::printf("zelkaro %s\n", ZelkaroVersion);
      return 0;
    case WindowArguments::Ask::Help:
      std::fputs(WindowUsageText().c_str(), stdout);
      return 0;
    case WindowArguments::Ask::UsageError:
      std::fprintf(stderr, "%s\n", arguments.Error.c_str());
      return 2;
    case WindowArguments::Ask::Window:
      break;
  }
  if (const auto message = NoDisplayMessage()) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 1;
  }
  // Every thread Qt and the window start while they are built inherits the stop signals
  // blocked; only this thread takes them, once the window can answer.
  std::optional<StopSignalsBlocked> blocked(std::in_place);
  // Qt sees the program's name only: a file named like one of its options stays a file.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  InstallFontSubstitutions();
  TForm1 form1;
  form1.StopCommandsOnSignals();
  blocked.reset();
  form1.show();
  if (!arguments.Files.empty()) RunOnceExposed(form1, [&form1, &arguments] { form1.OpenFiles(arguments.Files); });
  return QApplication::exec();
}
