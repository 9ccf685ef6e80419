// Zelkaro's entry: the window probes the ports as it is created; the command line only asks for
// the version or the help. A signal that stops the running command ends the program with 128 +
// its number once it has ended.
#include <cstdio>
#include <cstring>
#include <optional>

#include <QApplication>

#include "display_check.h"
#include "fonts.h"
#include "form1.h"
#include "programming/stop_signals.h"
#include "zelkaro/version.h"

int main(int argc, char* argv[]) {
  // Before the display check: both answer on a terminal without one.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zelkaro %s\n", ZelkaroVersion);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("Usage: zelkaro [--version | --help]\n"
                "The window that flashes a chip through the programmer on COM1 or COM2. COM1 and COM2 are\n"
                "/dev/ttyS0 and /dev/ttyS1 unless ZELKARO_COM1 and ZELKARO_COM2 name other devices.\n"
                "zelkaro-cli flashes from a terminal; see zelkaro(1) and zelkaro-cli(1).\n");
    return 0;
  }
  if (const auto message = NoDisplayMessage()) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 1;
  }
  // Every thread Qt and the window start while they are built inherits the stop signals
  // blocked; only this thread takes them, once the window can answer.
  std::optional<StopSignalsBlocked> blocked(std::in_place);
  QApplication app(argc, argv);
  InstallFontSubstitutions();
  TForm1 form1;
  form1.StopCommandsOnSignals();
  blocked.reset();
  form1.show();
  return QApplication::exec();
}
