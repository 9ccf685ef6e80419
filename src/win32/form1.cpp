#include "form1.h"

#include <commctrl.h>
#include <shellapi.h>

#include <stdexcept>
#include <utility>

#include "control_ids.h"
#include "dpi.h"
#include "file_dialog.h"
#include "form1_layout.h"
#include "gui_calls.h"
#include "programming/command_table.h"
#include "programming/command_texts.h"
#include "programming/control_hints.h"
#include "programming/dropped_files.h"
#include "programming/port_selection.h"
#include "terminal_report.h"
#include "window_text.h"
#include "window/access_keys.h"

namespace {

// What the command's worker posted: the window's thread runs it (RunPosted).
constexpr UINT WM_GUI_POSTED = WM_APP + 2;

constexpr UINT_PTR ProgressTimer = 1;
// About 30 repaints a second: the dump grows visibly without the memo's layout costing much.
constexpr UINT ProgressIntervalMs = 33;

// Fixed size: the controls keep their places, so a larger window would only add grey. No
// sizing border and no maximize button (nor Aero Snap's maximize, which needs it).
constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

int ButtonOf(CommandKind kind) {
  switch (kind) {
    case CommandKind::FlashHex: return ControlId::FlashHex;
    case CommandKind::FlashBin: return ControlId::FlashBin;
    case CommandKind::Erase: return ControlId::Erase;
  }
  return ControlId::Erase;
}

std::optional<CommandKind> CommandOf(int id) {
  switch (id) {
    case ControlId::FlashHex: return CommandKind::FlashHex;
    case ControlId::FlashBin: return CommandKind::FlashBin;
    case ControlId::Erase: return CommandKind::Erase;
    default: return std::nullopt;
  }
}

std::wstring InitialMemoText() {
  std::wstring text;
  for (const std::string& line : PortSelection::InitialLogLines()) text += Widen(line) + L"\r\n";
  return text;
}

void RegisterFormClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW form{};
  form.cbSize = sizeof form;
  form.lpfnWndProc = procedure;
  form.hInstance = instance;
  form.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  // The program's own icon (its resources); where the module has none, the system's default.
  form.hIcon = LoadIconW(instance, L"ZELKARO");
  form.hIconSm = static_cast<HICON>(LoadImageW(instance, L"ZELKARO", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form.lpszClassName = Form1ClassName;
  RegisterClassExW(&form);  // fails harmlessly when a second form registers it again
}

// A box or dialog other than the main window: "no", and failing that, cancel.
BOOL CALLBACK AnswerNo(HWND open, LPARAM mainWindow) {
  if (open != reinterpret_cast<HWND>(mainWindow) && IsWindowVisible(open)) {
    PostMessageW(open, WM_COMMAND, IDNO, 0);
    PostMessageW(open, WM_COMMAND, IDCANCEL, 0);
  }
  return TRUE;
}

}  // namespace

TForm1::TForm1(HINSTANCE instance, LastFolders folders, PortLister listPorts)
    : instance_(instance), folders_(std::move(folders)), listPorts_(std::move(listPorts)) {
  ChooseFile = [this](CommandKind kind, const char* pattern) {
    return ShowOpenDialog(window_, kind, pattern, folders_.Folder(kind));
  };
  ShowError = [this](const std::string& message) {
    MessageBoxW(window_, Widen(message).c_str(), L"Zelkaro", MB_OK | MB_ICONERROR);
  };
  ShowMessage = [this](const std::string& message) {
    MessageBoxW(window_, Widen(message).c_str(), L"Zelkaro", MB_OK | MB_ICONINFORMATION);
  };
  ShowWarning = [this](const std::string& message) {
    MessageBoxW(window_, Widen(message).c_str(), L"Zelkaro", MB_OK | MB_ICONWARNING);
  };
  AskQuestion = [this](const std::string& question) {
    return MessageBoxW(window_, Widen(question).c_str(), L"Zelkaro", MB_YESNO | MB_ICONQUESTION) == IDYES;
  };
  CreateControls();
  ApplyDpi(WindowDpi(window_));
  SizeClientArea(window_, ScaledForDpi(Form1ClientWidth, dpi_), ScaledForDpi(Form1ClientHeight, dpi_), dpi_);
  DescribeControls();
  controller_.Created();
}

TForm1::~TForm1() { controller_.Shutdown(); }

void TForm1::CreateControls() {
  RegisterFormClass(instance_, &TForm1::WindowProc);
  // Created at its size at 100 %, then scaled to the resolution of the monitor it came up on.
  const SIZE outer = WindowSizeForClient(Form1ClientWidth, Form1ClientHeight, FormStyle, DefaultDpi);
  window_ = CreateWindowExW(0, Form1ClassName, L"Zelkaro", FormStyle, 205, 129, outer.cx, outer.cy, nullptr, nullptr,
                            instance_, this);
  if (window_ == nullptr) throw std::runtime_error("The window could not be created (error " +
                                                   std::to_string(GetLastError()) + ")");
  title_ = L"Zelkaro";

  // Created in tab order: the dialog manager's Tab follows the order of the children. Placed
  // and given their fonts by ApplyDpi.
  const auto child = [this](const wchar_t* kind, const wchar_t* text, DWORD style, int id, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, kind, text, WS_CHILD | style, 0, 0, 0, 0, window_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  };
  const DWORD button = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  child(L"BUTTON", Widen(CommandCaption(CommandKind::FlashHex)).c_str(), button, ControlId::FlashHex);
  // Screen readers name an edit control by the label just before it; this one is never shown.
  child(L"STATIC", L"Log", SS_LEFT, ControlId::Memo1Name);
  HWND memo = child(L"EDIT", InitialMemoText().c_str(),
                    WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL,
                    ControlId::Memo1, WS_EX_CLIENTEDGE);
  SendMessageW(memo, EM_SETLIMITTEXT, 0, 0);  // as long as memory allows: a dump may be long
  memoLog_ = EditLog(memo);
  const DWORD radio = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
  child(L"BUTTON", L"COM1", radio | WS_GROUP, ControlId::RadioButton1);
  child(L"BUTTON", L"COM2", radio, ControlId::RadioButton2);
  SendMessageW(Control(ControlId::RadioButton2), BM_SETCHECK, BST_CHECKED, 0);  // no port test
  KeepTabStopOnCheckedPort();
  child(L"BUTTON", Widen(CommandCaption(CommandKind::Erase)).c_str(), button | WS_GROUP, ControlId::Erase);
  child(L"BUTTON", Widen(CommandCaption(CommandKind::FlashBin)).c_str(), button, ControlId::FlashBin);
  child(L"STATIC", L" ", WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_NOTIFY, ControlId::Label1);
  child(PROGRESS_CLASSW, L"", PBS_SMOOTH, ControlId::ProgressBar1);

  // The version, in the title bar's menu: the form has no control of its own for it.
  const HMENU systemMenu = GetSystemMenu(window_, FALSE);
  AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(systemMenu, MF_STRING, AboutCommand, L"&About Zelkaro");

  DragAcceptFiles(window_, TRUE);
  SetFocus(Control(ControlId::FlashHex));
}

// Everything inside the window that depends on the resolution, drawn at this one: the fonts,
// each control's place and size, the label fitted to its caption. "MS Sans Serif" and "Courier"
// are bitmap fonts, drawn at 96 dpi as ever; above it they would not scale smoothly nor get
// ClearType, so their outline twins draw instead.
void TForm1::ApplyDpi(UINT dpi) {
  dpi_ = dpi;
  const bool outline = dpi > DefaultDpi;
  UniqueFont windowFont = PixelFont(outline ? L"Microsoft Sans Serif" : L"MS Sans Serif",
                                    -ScaledForDpi(Form1FontHeight, dpi), DEFAULT_CHARSET);
  // Fixed pitch: where the face has no font of this size, the mapper still picks a typewriter font.
  UniqueFont memoFont = PixelFont(outline ? L"Courier New" : L"Courier", -ScaledForDpi(Memo1FontHeight, dpi),
                                  ANSI_CHARSET, FIXED_PITCH | FF_MODERN);
  for (const ControlPlace& place : Form1Layout) {
    const HWND control = Control(place.Id);
    const HFONT font = place.Id == ControlId::Memo1 ? memoFont.get() : windowFont.get();
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SetWindowPos(control, nullptr, ScaledForDpi(place.Left, dpi), ScaledForDpi(place.Top, dpi),
                 ScaledForDpi(place.Width, dpi), ScaledForDpi(place.Height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The old fonts go only now that no control draws with them.
  windowFont_ = std::move(windowFont);
  memoFont_ = std::move(memoFont);
  FitLabelToCaption();
  for (const int port : {1, 2}) FitPortButton(port);
  if (tooltips_ != nullptr) SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, ScaledForDpi(TooltipMaxWidth, dpi));
}

// The window moved to a monitor of another resolution, or that monitor's scaling changed: the
// layout follows, and the window takes the rectangle the system suggests in one move, as the
// system expects (a window that moves and sizes itself in steps can bounce between monitors).
// Only where the frame drawn does not give the client area the suggestion meant, as under wine,
// is the size corrected.
void TForm1::DpiChanged(UINT dpi, const RECT& suggested) {
  ApplyDpi(dpi);
  SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  const int width = ScaledForDpi(Form1ClientWidth, dpi);
  const int height = ScaledForDpi(Form1ClientHeight, dpi);
  RECT client{};
  RECT drawn{};
  if (!GetClientRect(window_, &client) || !GetWindowRect(window_, &drawn)) return;
  if (client.right == width && client.bottom == height) return;
  SetWindowPos(window_, nullptr, 0, 0, drawn.right - drawn.left + width - client.right,
               drawn.bottom - drawn.top + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Tooltips for the sighted. Screen readers read the buttons' captions, the memo's hidden label
// and the label's own text.
void TForm1::DescribeControls() {
  tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_,
                              nullptr);
  SendMessageW(tooltips_, TTM_SETMAXTIPWIDTH, 0, ScaledForDpi(TooltipMaxWidth, dpi_));
  for (const int id : {ControlId::FlashHex, ControlId::FlashBin, ControlId::Erase, ControlId::RadioButton1,
                       ControlId::RadioButton2, ControlId::Label1}) {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
    tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  for (const CommandKind kind : AllCommands()) SetHint(ButtonOf(kind), CommandHint(kind));
  SetHint(ControlId::Label1, FailedAddressHint);
}

void TForm1::SetHint(int id, const std::string& text) {
  const std::wstring wide = Widen(text);
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
  tool.lpszText = const_cast<wchar_t*>(wide.c_str());
  SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return form->Handle(message, wParam, lParam);
}

LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) ControlClicked(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == ProgressTimer) controller_.RepaintTick();
      return 0;
    case WM_GUI_CALL:
      return RunGuiCall(lParam);
    case WM_GUI_POSTED:
      RunPosted();
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != AboutCommand) break;
      controller_.AboutClicked();
      return 0;
    case WM_DROPFILES:
      DroppedFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_CONTEXTMENU:
      if (PortMenuRequested(reinterpret_cast<HWND>(wParam), lParam)) return 0;
      break;
    case WM_DPICHANGED:
      DpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_ACTIVATE:
      Activated(wParam);
      if (LOWORD(wParam) != WA_INACTIVE && focusBeforeDeactivation_ != nullptr) return 0;
      break;
    case WM_QUERYENDSESSION:
      return QueryEndSession();
    case WM_ENDSESSION:
      EndSession(wParam != FALSE);
      return 0;
    case WM_CLOSE:
      if (controller_.CloseRequested()) DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      KillTimer(window_, ProgressTimer);
      PostQuitMessage(exitCode_);
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

bool TForm1::PreTranslate(MSG& message) {
  const bool ours = message.hwnd == window_ || IsChild(window_, message.hwnd);
  // Esc stops a running command. Taken here for every control: a multi-line edit would turn it
  // into a WM_CLOSE of the window.
  if (ours && message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
    controller_.EscPressed();
    return true;
  }
  // Tab into and out of the memo moves the focus and nothing else, as in a classic memo that
  // does not take tabs: the multi-line edit asks the dialog manager for every key, Tab included,
  // and the dialog manager would select the whole log on the way in and scroll it to its end.
  if (ours && message.message == WM_KEYDOWN && message.wParam == VK_TAB) {
    const HWND memo = Control(ControlId::Memo1);
    const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    const HWND next = GetNextDlgTabItem(window_, message.hwnd, back);
    if (message.hwnd == memo || next == memo) {
      if (next != nullptr) SetFocus(next);
      // As the dialog manager does for a key: the focus is drawn from now on.
      SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
      return true;
    }
  }
  if (ArrowMovedPort(message) || AccessKeyPressed(message)) return true;
  return IsDialogMessageW(window_, &message) != FALSE;
}

void TForm1::ControlClicked(int id) {
  if (id == IDOK) {
    // Return on a focused button clicks it, as in a dialog box.
    const HWND focus = GetFocus();
    if (IsChild(window_, focus) && CommandOf(GetDlgCtrlID(focus))) SendMessageW(focus, BM_CLICK, 0, 0);
    return;
  }
  // A click on the button already checked tests nothing: the controller knows which one is.
  if (id == ControlId::RadioButton1 || id == ControlId::RadioButton2) {
    KeepTabStopOnCheckedPort();
    return controller_.PortClicked(id == ControlId::RadioButton1 ? 1 : 2);
  }
  if (const auto kind = CommandOf(id)) controller_.CommandClicked(*kind);
}

bool TForm1::RunOnUiThread(const std::function<void()>& call) { return CallOnGuiThread(window_, call); }

// Kept here rather than in the message: a message to a window that goes is lost, and what it
// carried with it. The controller keeps what it cannot lose.
void TForm1::PostToUiThread(std::function<void()> call) {
  {
    const std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(call));
  }
  PostMessageW(window_, WM_GUI_POSTED, 0, 0);
}

void TForm1::RunPosted() {
  for (;;) {
    std::function<void()> call;
    {
      const std::lock_guard lock(postedMutex_);
      if (posted_.empty()) return;
      call = std::move(posted_.front());
      posted_.pop_front();
    }
    call();
  }
}

// A worker may be sending a question to the window: handling sent messages while it ends lets
// it find the window gone instead of waiting for an answer forever.
void TForm1::LetWorkerEnd(const std::function<bool()>& workerRuns) {
  if (IsWindow(window_)) DestroyWindow(window_);
  while (workerRuns()) {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    Sleep(1);
  }
  const std::lock_guard lock(postedMutex_);
  posted_.clear();
}

std::optional<std::filesystem::path> TForm1::PickFile(CommandKind kind, const char* pattern) {
  return ChooseFile(kind, pattern);
}

bool TForm1::AskYesNo(const std::string& question) { return AskQuestion(question); }

void TForm1::ShowErrorBox(const std::string& message) { ShowError(message); }

void TForm1::ShowInfoBox(const std::string& message) { ShowMessage(message); }

void TForm1::ShowStoppedBox(const std::string& message) { ShowWarning(message); }

// Boxes and dialogs open now are answered "no" or cancelled. The loop of an open box hands a
// quit on to the program's own loop.
void TForm1::AnswerOpenBoxes() {
  EnumThreadWindows(GetCurrentThreadId(), &AnswerNo, reinterpret_cast<LPARAM>(window_));
}

void TForm1::ApplyLogChanges(const LiveLog::Changes& changes) {
  const RedrawPause pause(Control(ControlId::Memo1));
  if (changes.Reset) {
    std::vector<std::string> lines;
    lines.reserve(changes.Lines.size());
    for (const auto& [index, text] : changes.Lines) lines.push_back(text);
    memoLog_.SetLines(lines);
    return;
  }
  ApplyLineChanges(changes.Lines, memoLog_);
}

void TForm1::ShowCommandButton(CommandKind kind, const std::string& caption, const std::string& hint, bool enabled) {
  const HWND button = Control(ButtonOf(kind));
  SetWindowTextW(button, Widen(caption).c_str());
  SetHint(ButtonOf(kind), hint);
  EnableWindow(button, enabled);
}

// No other command and no port test may start meanwhile: their controls are disabled, so a
// click or key on them is dropped now instead of being acted on when the command ends.
void TForm1::ShowRunning(CommandKind kind, const std::string& stopHint) {
  for (const CommandKind other : AllCommands()) EnableWindow(Control(ButtonOf(other)), other == kind);
  EnableWindow(Control(ControlId::RadioButton1), FALSE);
  EnableWindow(Control(ControlId::RadioButton2), FALSE);
  SendMessageW(Control(ControlId::Memo1), EM_SETREADONLY, TRUE, 0);  // the command owns the lines until it ends
  DragAcceptFiles(window_, FALSE);
  ShowCommandButton(kind, "Stop", stopHint, true);
  const HWND focus = GetFocus();
  if (focus == nullptr || !IsWindowEnabled(focus)) SetFocus(Control(ButtonOf(kind)));
  const HWND bar = Control(ControlId::ProgressBar1);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  ShowWindow(bar, SW_SHOWNA);
  SetTimer(window_, ProgressTimer, ProgressIntervalMs, nullptr);
}

// A disabled control loses the focus; it comes back when the test has ended, unless the user
// has put the focus elsewhere meanwhile.
void TForm1::ShowPortTesting(bool testing) {
  if (testing) focusBeforePortTest_ = GetFocus();
  for (const CommandKind kind : AllCommands()) EnableWindow(Control(ButtonOf(kind)), !testing);
  EnableWindow(Control(ControlId::RadioButton1), !testing);
  EnableWindow(Control(ControlId::RadioButton2), !testing);
  DragAcceptFiles(window_, !testing);
  if (testing || focusBeforePortTest_ == nullptr || !IsWindow(focusBeforePortTest_)) return;
  const HWND focus = GetFocus();
  if (focus == nullptr || focus == window_) SetFocus(focusBeforePortTest_);
}

void TForm1::ShowStopping(CommandKind kind) {
  const HWND button = Control(ButtonOf(kind));
  SetWindowTextW(button, L"Stopping");
  EnableWindow(button, FALSE);
}

void TForm1::ShowIdle() {
  KillTimer(window_, ProgressTimer);
  for (const CommandKind kind : AllCommands()) ShowCommandButton(kind, CommandCaption(kind), CommandHint(kind), true);
  EnableWindow(Control(ControlId::RadioButton1), TRUE);
  EnableWindow(Control(ControlId::RadioButton2), TRUE);
  SendMessageW(Control(ControlId::Memo1), EM_SETREADONLY, FALSE, 0);
  DragAcceptFiles(window_, TRUE);
  ShowWindow(Control(ControlId::ProgressBar1), SW_HIDE);
  title_ = L"Zelkaro";
  SetWindowTextW(window_, title_.c_str());
  ShutdownBlockReasonDestroy(window_);  // a session end that waited for the command may go on
}

void TForm1::ShowProgress(const std::string& title, const ProgressBarView& view) {
  const std::wstring wide = Widen(title);
  if (wide != title_) {  // unchanged, it is not drawn again
    title_ = wide;
    SetWindowTextW(window_, title_.c_str());
  }
  const HWND bar = Control(ControlId::ProgressBar1);
  if (view.Show == ProgressBarView::Mode::Count) {
    SendMessageW(bar, PBM_SETRANGE32, 0, view.Total);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(view.Done), 0);
  } else if (view.Show == ProgressBarView::Mode::Busy) {
    SendMessageW(bar, PBM_SETPOS, 0, 0);  // nothing to count yet
  }
}

void TForm1::ShowLabel(const std::optional<std::string>& caption, const std::optional<std::string>& hint) {
  if (hint) SetHint(ControlId::Label1, *hint);
  if (!caption) return;
  SetWindowTextW(Control(ControlId::Label1), Widen(*caption).c_str());
  FitLabelToCaption();
}

// "Label1, sized to its text": as wide and as tall as the caption in the window's font. A
// screen reader names a static control by its text: it reads the caption.
void TForm1::FitLabelToCaption() {
  const HWND label = Control(ControlId::Label1);
  const std::wstring text = WindowText(label);
  const HDC dc = GetDC(label);
  const HGDIOBJ before = SelectObject(dc, windowFont_.get());
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, before);
  ReleaseDC(label, dc);
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// What the system maps a COM name to ("\Device\Serial0").
std::string TForm1::PortDescription(const char* portName) {
  wchar_t target[1024];
  if (QueryDosDeviceW(Widen(portName).c_str(), target, static_cast<DWORD>(std::size(target))) == 0)
    return std::string(portName) + ": no such port on this computer";
  return std::string(portName) + ": the computer's serial port " + Narrow(target);
}

void TForm1::ShowPortHint(int port, const std::string& hint) {
  SetHint(port == 1 ? ControlId::RadioButton1 : ControlId::RadioButton2, hint);
}

// BM_SETCHECK sends no click: this is no port test.
void TForm1::CheckPort(int port) {
  SendMessageW(Control(ControlId::RadioButton1), BM_SETCHECK, port == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageW(Control(ControlId::RadioButton2), BM_SETCHECK, port == 2 ? BST_CHECKED : BST_UNCHECKED, 0);
  KeepTabStopOnCheckedPort();
}

void TForm1::RememberFolder(CommandKind kind, const std::filesystem::path& file) { folders_.Remember(kind, file); }

void TForm1::WriteTerminalLine(const std::string& line) { ReportToTerminal(line); }

void TForm1::CloseWindow() { DestroyWindow(window_); }

void TForm1::Quit(int exitCode) {
  exitCode_ = exitCode;
  PostQuitMessage(exitCode_);
}
void TForm1::DroppedFiles(HDROP drop) {
  std::vector<std::filesystem::path> files;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
    DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size()) + 1);
    files.emplace_back(name);
  }
  DragFinish(drop);
  FilesDropped(files);
}

void TForm1::OpenFiles(const std::vector<std::filesystem::path>& files) {
  PostToUiThread([this, files] { controller_.OpenWhenReady(files); });
}

void TForm1::FilesDropped(const std::vector<std::filesystem::path>& files) {
  if (!controller_.CommandRunning() && !controller_.PortTesting()) controller_.Dropped(CommandForDroppedFiles(files));
}

// As in a dialog: only the checked port button is a tab stop. Windows checks an auto radio
// button that gets the focus and clicks it, so a Tab onto the other one would test that port.
void TForm1::KeepTabStopOnCheckedPort() {
  for (const int id : {ControlId::RadioButton1, ControlId::RadioButton2}) {
    const HWND radio = Control(id);
    const LONG_PTR style = GetWindowLongPtrW(radio, GWL_STYLE);
    const bool checked = SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetWindowLongPtrW(radio, GWL_STYLE, checked ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
  }
}

// An arrow on a port button moves to the other one, checks it and tests it, as a click does.
// Taken here rather than left to the dialog manager, which moves the focus first: the button
// is checked before it gets the focus, so the focus alone clicks nothing.
bool TForm1::ArrowMovedPort(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  if (message.wParam != VK_LEFT && message.wParam != VK_RIGHT && message.wParam != VK_UP && message.wParam != VK_DOWN)
    return false;
  const int id = GetDlgCtrlID(message.hwnd);
  if (!IsChild(window_, message.hwnd) || (id != ControlId::RadioButton1 && id != ControlId::RadioButton2)) return false;
  if (controller_.PortTesting() || controller_.CommandRunning()) return true;  // the buttons wait
  const int other = id == ControlId::RadioButton1 ? 2 : 1;  // two buttons: every arrow goes to the other
  CheckPort(other);
  SetFocus(Control(other == 1 ? ControlId::RadioButton1 : ControlId::RadioButton2));
  controller_.PortClicked(other);
  return true;
}

// Alt and a command's underlined letter clicks it; Alt+1 and Alt+2 check a port button and test
// its port, as a click does. Taken here at the key, not left to the dialog manager's mnemonics:
// under wine those clicked a command twice when another command's button had the focus.
bool TForm1::AccessKeyPressed(const MSG& message) {
  if (message.message != WM_SYSKEYDOWN || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) return false;
  for (const CommandKind kind : AllCommands()) {
    if (message.wParam != static_cast<WPARAM>(AccessKeyOf(CommandCaption(kind)))) continue;
    const HWND button = Control(ButtonOf(kind));
    if (IsWindowEnabled(button)) SendMessageW(button, BM_CLICK, 0, 0);
    return true;
  }
  int port = 0;
  for (const int candidate : {1, 2})
    if (message.wParam == static_cast<WPARAM>(PortAccessKey(candidate))) port = candidate;
  if (port == 0) return false;
  const HWND radio = Control(port == 1 ? ControlId::RadioButton1 : ControlId::RadioButton2);
  if (!IsWindowEnabled(radio)) return true;
  CheckPort(port);
  SetFocus(radio);
  controller_.PortClicked(port);
  return true;
}

// As a dialog does: the focus goes back to the control that had it before a box or the file
// dialog took the activation, instead of to the window itself, where no key does anything.
void TForm1::Activated(WPARAM state) {
  if (LOWORD(state) == WA_INACTIVE) {
    const HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window_, focus)) focusBeforeDeactivation_ = focus;
    return;
  }
  if (focusBeforeDeactivation_ == nullptr) return;
  if (!IsWindow(focusBeforeDeactivation_) || !IsWindowEnabled(focusBeforeDeactivation_))
    focusBeforeDeactivation_ = GetNextDlgTabItem(window_, nullptr, FALSE);  // it went meanwhile: the first stop
  if (focusBeforeDeactivation_ != nullptr) SetFocus(focusBeforeDeactivation_);
}

// A window gets no console logoff event: a logoff or shutdown reaches it only here. While bytes
// are being sent the session waits, with a reason the user sees; nothing is stopped yet, as the
// user may still cancel the shutdown. A dialog or a file being read does not hold it up.
LRESULT TForm1::QueryEndSession() {
  if (controller_.SessionMayEnd()) return TRUE;
  ShutdownBlockReasonCreate(window_, L"Zelkaro is writing a program into the chip: ending now would leave it with part of one");
  return FALSE;
}

// Only a session that really ends stops the command: it is waited for, its end byte sent and
// the port released, before the system ends the process.
void TForm1::EndSession(bool ending) {
  if (ending) controller_.SessionEnding();
}
