// Zelkaro's entry: no command line, no settings; the window probes the ports as it is created.
#include <QApplication>

#include "fonts.h"
#include "form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  InstallFontSubstitutions();
  TForm1 form1;
  form1.show();
  return app.exec();
}
