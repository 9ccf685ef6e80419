// Test-only: reads the running Zelkaro window from outside, as the end-to-end tests need it.
// `zelkaro-probe` prints one "name=value" line per fact, in UTF-8: the title, each control's
// text, state and centre on the screen, the memo's lines, and every dialog or box the program
// has open with its texts and buttons, and how many popup menus are open. `zelkaro-probe wait` first waits until the window is
// there. `zelkaro-probe endsession` asks the window whether the session may end, as a logoff
// does, and prints its answer; `zelkaro-probe endsession now` tells it the session ends. Exits 1 when there is no window. `zelkaro-probe close` closes the window as its close button does. `zelkaro-probe port COM2` prints free=yes when
// another program could take the port now.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "control_ids.h"
#include "serial/wide_text.h"

namespace {

struct Named {
  int Id;
  const char* Name;
};
constexpr Named Controls[] = {
    {ControlId::FlashHex, "FlashHex"},         {ControlId::Memo1, "Memo1"},   {ControlId::RadioButton1, "RadioButton1"},
    {ControlId::RadioButton2, "RadioButton2"}, {ControlId::Erase, "Erase"},   {ControlId::FlashBin, "FlashBin"},
    {ControlId::Label1, "Label1"},             {ControlId::ProgressBar1, "ProgressBar1"},
    {ControlId::Memo1Name, "Memo1Name"},
};

std::wstring TextOf(HWND window) {
  // WM_GETTEXT is carried across processes by the system, so this reads another program's control.
  const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const auto got = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// Control characters as \r, \n: one fact stays one line.
std::string Shown(const std::wstring& text) {
  std::string out;
  for (const char c : Narrow(text)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void Print(const std::string& name, const std::string& value) { std::printf("%s=%s\n", name.c_str(), value.c_str()); }

std::string Centre(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return std::to_string((r.left + r.right) / 2) + "," + std::to_string((r.top + r.bottom) / 2);
}

std::string Rect(HWND window, HWND parent) {
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

void PrintMemoLines(HWND memo) {
  const std::wstring text = TextOf(memo);
  int n = 0;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find(L"\r\n", begin)) != std::wstring::npos; begin = end + 2)
    Print("Memo1.line." + std::to_string(n++), Shown(text.substr(begin, end - begin)));
  if (begin < text.size()) Print("Memo1.line." + std::to_string(n++), Shown(text.substr(begin)));
  Print("Memo1.lines", std::to_string(n));
}

void PrintForm(HWND form) {
  Print("title", Shown(TextOf(form)));
  RECT outer{};
  GetWindowRect(form, &outer);
  RECT client{};
  GetClientRect(form, &client);
  POINT origin{0, 0};
  ClientToScreen(form, &origin);
  Print("window", std::to_string(outer.left) + "," + std::to_string(outer.top) + "," +
                      std::to_string(outer.right - outer.left) + "x" + std::to_string(outer.bottom - outer.top));
  Print("client", std::to_string(origin.x) + "," + std::to_string(origin.y) + "," + std::to_string(client.right) +
                      "x" + std::to_string(client.bottom));
  const LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
  Print("window.sizable", (style & WS_THICKFRAME) != 0 ? "yes" : "no");
  Print("window.maximizable", (style & WS_MAXIMIZEBOX) != 0 ? "yes" : "no");
  Print("window.maximized", IsZoomed(form) ? "yes" : "no");
  Print("focus", [&] {
    // Another thread's focus: attach to its input for a moment to read it.
    const DWORD thread = GetWindowThreadProcessId(form, nullptr);
    AttachThreadInput(GetCurrentThreadId(), thread, TRUE);
    const HWND focus = GetFocus();
    AttachThreadInput(GetCurrentThreadId(), thread, FALSE);
    for (const Named& c : Controls)
      if (focus != nullptr && focus == GetDlgItem(form, c.Id)) return std::string(c.Name);
    return std::string(focus == nullptr ? "none" : "other");
  }());
  std::string order;
  for (HWND child = GetWindow(form, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    for (const Named& c : Controls)
      if (GetDlgCtrlID(child) == c.Id) order += std::string(order.empty() ? "" : " ") + c.Name;
  }
  Print("order", order);
  for (const Named& c : Controls) {
    const HWND control = GetDlgItem(form, c.Id);
    if (control == nullptr) {
      Print(c.Name, "<missing>");
      continue;
    }
    const std::string name = c.Name;
    Print(name, Shown(TextOf(control)));
    Print(name + ".class", Narrow(ClassOf(control)));
    Print(name + ".rect", Rect(control, form));
    Print(name + ".at", Centre(control));
    Print(name + ".enabled", IsWindowEnabled(control) ? "yes" : "no");
    Print(name + ".visible", IsWindowVisible(control) ? "yes" : "no");
    const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
    Print(name + ".tabstop", (style & WS_TABSTOP) ? "yes" : "no");
    if (ClassOf(control) == L"Button" && (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
      Print(name + ".checked", SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? "yes" : "no");
    if (c.Id == ControlId::Memo1) {
      Print(name + ".readonly", (style & ES_READONLY) ? "yes" : "no");
      Print(name + ".scrollbars", (style & (WS_HSCROLL | WS_VSCROLL)) ? "yes" : "no");
      Print(name + ".wraps", (style & ES_AUTOHSCROLL) ? "no" : "yes");
      // Where the view and the selection are: numbers, which the system carries across processes.
      Print(name + ".firstvisible", std::to_string(SendMessageW(control, EM_GETFIRSTVISIBLELINE, 0, 0)));
      const auto selection = static_cast<DWORD>(SendMessageW(control, EM_GETSEL, 0, 0));
      Print(name + ".selection", std::to_string(LOWORD(selection)) + "-" + std::to_string(HIWORD(selection)));
      PrintMemoLines(control);
    }
  }
}

struct Search {
  DWORD Process;
  std::vector<HWND> Dialogs;
};

BOOL CALLBACK CollectDialogs(HWND window, LPARAM search) {
  auto& s = *reinterpret_cast<Search*>(search);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == s.Process && IsWindowVisible(window) && ClassOf(window) == L"#32770") s.Dialogs.push_back(window);
  return TRUE;
}

BOOL CALLBACK PrintDialogChild(HWND child, LPARAM prefix) {
  const std::string& name = *reinterpret_cast<const std::string*>(prefix);
  if (!IsWindowVisible(child)) return TRUE;
  const std::wstring kind = ClassOf(child);
  const std::wstring text = TextOf(child);
  if (kind == L"Static" && !text.empty()) Print(name + ".text", Shown(text));
  if (kind == L"Button" && !text.empty()) Print(name + ".button." + Shown(text), Centre(child));
  if (kind == L"Edit") Print(name + ".edit", Centre(child));
  if (kind == L"ComboBox" && !text.empty()) Print(name + ".combo", Shown(text));
  return TRUE;
}

// How many popup menus are open (a port button's). Their entries stay unread: wine does not let
// another program read a menu.
void PrintMenus() {
  int n = 0;
  for (HWND popup = FindWindowW(L"#32768", nullptr); popup != nullptr;
       popup = FindWindowExW(nullptr, popup, L"#32768", nullptr))
    n += IsWindowVisible(popup) ? 1 : 0;
  Print("menus", std::to_string(n));
}

void PrintDialogs(HWND form) {
  Search search{};
  GetWindowThreadProcessId(form, &search.Process);
  EnumWindows(&CollectDialogs, reinterpret_cast<LPARAM>(&search));
  Print("dialogs", std::to_string(search.Dialogs.size()));
  int n = 0;
  for (const HWND dialog : search.Dialogs) {
    const std::string name = "dialog." + std::to_string(n++);
    Print(name + ".title", Shown(TextOf(dialog)));
    EnumChildWindows(dialog, &PrintDialogChild, reinterpret_cast<LPARAM>(&name));
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc > 2 && std::wcscmp(argv[1], L"port") == 0) {
    const HANDLE port = CreateFileW((std::wstring(L"\\\\.\\") + argv[2]).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    Print("free", port == INVALID_HANDLE_VALUE ? "no" : "yes");
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    return 0;
  }
  const bool wait = argc > 1 && std::wcscmp(argv[1], L"wait") == 0;
  HWND form = nullptr;
  for (int tries = 0; (form = FindWindowW(Form1ClassName, nullptr)) == nullptr && wait && tries < 400; ++tries)
    Sleep(50);
  if (form == nullptr) {
    std::fprintf(stderr, "zelkaro-probe: no Zelkaro window\n");
    return 1;
  }
  if (argc > 1 && std::wcscmp(argv[1], L"close") == 0) {
    PostMessageW(form, WM_CLOSE, 0, 0);  // as the title bar's close button does
    return 0;
  }
  if (argc > 1 && std::wcscmp(argv[1], L"endsession") == 0) {
    // As a logoff asks every window: answer=1 lets the session end, 0 blocks it.
    if (argc > 2 && std::wcscmp(argv[2], L"now") == 0) {
      // As when the user ends the session anyway: returns once the window has handled it.
      SendMessageW(form, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
      return 0;
    }
    Print("answer", std::to_string(SendMessageW(form, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF)));
    return 0;
  }
  PrintForm(form);
  PrintDialogs(form);
  PrintMenus();
  return 0;
}
