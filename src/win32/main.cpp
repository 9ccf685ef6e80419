// Zelkaro's entry on Windows: the command line only asks for the version or the help; no settings
// but the last folders; the window probes the ports as it is created.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <exception>

#include "form1.h"
#include "terminal_report.h"
#include "wide_text.h"
#include "zelkaro/version.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int show) {
  const bool version = std::wcscmp(commandLine, L"--version") == 0;
  if (version || std::wcscmp(commandLine, L"--help") == 0) {
    ConnectTerminal(STD_OUTPUT_HANDLE);
    WriteToTerminal(version ? std::string("zelkaro ") + ZelkaroVersion + "\n"
                            : "Usage: zelkaro.exe [--version | --help]\n"
                              "The window that flashes a chip through the programmer on COM1 or COM2.\n"
                              "zelkaro-cli.exe flashes from a console; README.txt says more.\n");
    return 0;
  }
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  ConnectTerminal();
  try {
    TForm1 form1(instance);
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
