// Zelkaro's entry: no command line; the window probes the ports as it is created. A signal
// that stops the running command ends the program with 128 + its number once it has ended.
#include <csignal>
#include <cstdio>

#include <QApplication>

#include "display_check.h"
#include "fonts.h"
#include "form1.h"

int main(int argc, char* argv[]) {
  if (const auto message = NoDisplayMessage()) {
    std::fprintf(stderr, "%s\n", message->c_str());
    return 1;
  }
  QApplication app(argc, argv);
  InstallFontSubstitutions();
  TForm1 form1;
  form1.StopCommandsOnSignals();
  form1.show();
  const int status = QApplication::exec();
  // The signal handlers point at the window's runner, which goes with the window.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signal);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return status;
}
