// Zelkaro's entry on Windows: the command line asks for the version, the help, or a file to open
// as if it had been dropped on the window (as "Open with" and a drop on the program's icon hand
// it over), by the Linux window's rules; no settings but the last folders and the port choices;
// the window probes the ports as it is created.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "form1.h"
#include "terminal_report.h"
#include "serial/wide_text.h"
#include "window/window_arguments.h"
#include "zelkaro/version.h"

namespace {

// The program's arguments in UTF-8, the program's own name first.
std::vector<std::string> CommandLineArguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  const std::vector<std::string> given = CommandLineArguments();
  std::vector<const char*> argv;
  for (const std::string& argument : given) argv.push_back(argument.c_str());
  const WindowArguments arguments = ParseWindowArguments(static_cast<int>(argv.size()), argv.data());
  switch (arguments.Asked) {
    case WindowArguments::Ask::Version:
      ConnectTerminal(STD_OUTPUT_HANDLE);
      WriteToTerminal(std::string("zelkaro ") + ZelkaroVersion + "\n");
      return 0;
    case WindowArguments::Ask::Help:
      ConnectTerminal(STD_OUTPUT_HANDLE);
      WriteToTerminal(WindowUsageText());
      return 0;
    case WindowArguments::Ask::UsageError:
      // Started without a console (a shortcut's arguments), the user still learns why.
      if (ConnectTerminal(STD_ERROR_HANDLE)) WriteToTerminal(arguments.Error + "\n");
      else MessageBoxW(nullptr, Widen(arguments.Error).c_str(), L"Zelkaro", MB_OK | MB_ICONERROR);
      return 2;
    case WindowArguments::Ask::Window:
      break;
  }
  const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  ConnectTerminal();
  try {
    TForm1 form1(instance);
    ShowWindow(form1.Handle(), show);
    UpdateWindow(form1.Handle());
    if (!arguments.Files.empty()) form1.OpenFiles(arguments.Files);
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
