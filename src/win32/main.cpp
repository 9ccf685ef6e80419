// Zelkaro's entry on Windows: no command line, no settings but the last folders; the window probes
// the ports as it is created.
#include <windows.h>
#include <commctrl.h>

#include <exception>

#include "form1.h"
#include "terminal_report.h"
#include "wide_text.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  ConnectTerminal();
  try {
    TForm1 form1(instance);
    form1.StopCommandsOnSignals();
    ShowWindow(form1.Handle(), show);
    UpdateWindow(form1.Handle());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (form1.PreTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return form1.ExitCode();
  } catch (const std::exception& error) {
    ReportToTerminal(std::string("error: ") + error.what());
    MessageBoxW(nullptr, Widen(error.what()).c_str(), L"Zelkaro", MB_OK | MB_ICONERROR);
    return 1;
  }
}
