// The Windows window in-process against the simulator behind COM2: a dropped file flashes as the
// dialog's would, refused drops send nothing, the last folder outlives the window, closing
// mid-upload asks and stops cleanly, and the controls carry their hints.
#include "form1.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "control_ids.h"
#include "dpi.h"
#include "drop_refusals.h"
#include "programming/command_texts.h"
#include "programming/control_hints.h"
#include "programming/serial_ports.h"
#include "serial/serial_link.h"
#include "sim_port.h"
#include "test_support.h"
#include "wire.h"
#include "serial/wide_text.h"
#include "zelkaro/version.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override { SerialLink::ClockStart(); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

  // The window on the simulator behind COM2, its boxes and dialog answered by the test.
  std::unique_ptr<TForm1> MakeForm(TForm1::PortLister listPorts = {}) {
    auto form = std::make_unique<TForm1>(GetModuleHandleW(nullptr), LastFolders(key_), std::move(listPorts));
    if (form->Handle() == nullptr) return nullptr;
    form->PaceBinaryLoad = false;
    form->ShowError = [this](const std::string& message) { errors.push_back(message); };
    form->ShowMessage = [this](const std::string& message) { messages.push_back(message); };
    form->ShowWarning = [this](const std::string& message) { messages.push_back(message); };
    form->ChooseFile = [this](CommandKind, const char* pattern) {
      patterns.emplace_back(pattern);
      return chosen;
    };
    if (!PumpUntilPortsTested(*form)) ADD_FAILURE() << "the start-up probe did not end";
    return form;
  }

  // Runs the window's messages until its port test (on a worker) has ended and been shown.
  static bool PumpUntilPortsTested(TForm1& form) { return PumpWhile([&] { return form.PortTesting(); }); }

  // Runs the window's messages until its command has ended.
  static bool PumpUntilIdle(TForm1& form) { return PumpWhile([&] { return form.CommandRunning(); }); }

  static bool PumpWhile(const std::function<bool()>& busy) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (busy()) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      Sleep(1);
    }
    return true;
  }

  LastFolders Folders() const { return LastFolders(key_); }

  SimPort sim{SimOptions{.Baud = 0}};
  TempDir dir;
  std::optional<std::filesystem::path> chosen;
  std::vector<std::string> errors;
  std::vector<std::string> messages;
  std::vector<std::string> patterns;

 private:
  std::wstring key_ = L"Software\\Zelkaro tests " + std::to_wstring(GetCurrentProcessId());
};

#define ASSERT_FORM(form) \
  ASSERT_NE((form), nullptr) << "no window: the window tests need a display (scripts/test-windows starts Xvfb)"

struct DropCase {
  const char* name;
  CommandKind kind;
  const char* file;
  std::string content;
  Bytes image;
};
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class Form1Drop : public Form1Test, public ::testing::WithParamInterface<DropCase> {};

TEST_P(Form1Drop, ADroppedFileFlashesWithoutTheDialog) {
  const DropCase& c = GetParam();
  const auto file = dir.Write(c.file, c.content);
  const auto form = MakeForm();
  ASSERT_FORM(form);

  form->FilesDropped({file});
  ASSERT_TRUE(form->CommandRunning());
  ASSERT_TRUE(PumpUntilIdle(*form));

  EXPECT_TRUE(patterns.empty()) << "the dialog was asked for " << patterns.front();
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 10s));
  EXPECT_EQ(TraceBytes(sim.Trace()), WireFor(c.image));
  // It counts as that command's load: its dialog opens there next time.
  EXPECT_EQ(std::filesystem::path(Folders().Folder(c.kind)), dir.Path());
}

INSTANTIATE_TEST_SUITE_P(Kinds, Form1Drop,
                         ::testing::Values(DropCase{"Hex", CommandKind::FlashHex, "blink.hex", ":03000000020030CB\r\n:00000001FF\r\n",
                                                    {0x02, 0x00, 0x30}},
                                           DropCase{"Bin", CommandKind::FlashBin, "blink.bin", std::string("\x12\x34\x56", 3),
                                                    {0x12, 0x34, 0x56}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Form1Test, RefusedDropsSayWhyAndSendNothing) {
  const auto form = MakeForm();
  ASSERT_FORM(form);
  const auto hex = dir.Write("a.hex", std::string(":00000001FF\r\n"));
  const auto bin = dir.Write("b.bin", std::string("x"));
  std::filesystem::create_directory(dir.Path() / "firmware");

  form->FilesDropped({hex, bin});
  form->FilesDropped({dir.Path() / "firmware"});

  EXPECT_FALSE(form->CommandRunning());
  EXPECT_EQ(errors, (std::vector<std::string>{drop_refusal::Count(2), drop_refusal::Folder("firmware")}));
  Sleep(300);
  EXPECT_TRUE(TraceBytes(sim.Trace()).empty());
}

TEST_F(Form1Test, TheLastFolderOfEachCommandOutlivesTheWindow) {
  const std::filesystem::path hexFolder = dir.Path() / "hex files";
  std::filesystem::create_directory(hexFolder);
  const std::wstring before = Folders().Folder(CommandKind::FlashHex);
  {
    const auto form = MakeForm();
    ASSERT_FORM(form);
    chosen = dir.Write("hex files/blink.hex", std::string(":03000000020030CB\r\n:00000001FF\r\n"));
    SendMessageW(GetDlgItem(form->Handle(), ControlId::FlashHex), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntilIdle(*form));
    EXPECT_EQ(patterns, std::vector<std::string>{"*.hex"});
  }
  // A new window, as after a restart, reads it back; the other command keeps its own.
  EXPECT_EQ(std::filesystem::path(Folders().Folder(CommandKind::FlashHex)), hexFolder);
  EXPECT_NE(std::filesystem::path(Folders().Folder(CommandKind::FlashBin)), hexFolder);
  EXPECT_NE(std::filesystem::path(before), hexFolder);
  // A folder that has gone is not offered.
  std::filesystem::remove_all(hexFolder);
  EXPECT_NE(std::filesystem::path(Folders().Folder(CommandKind::FlashHex)), hexFolder);
}

// Closing mid-upload asks first; "no" lets the command go on, "yes" stops it after the current
// byte (the end byte still goes out) and then closes the window.
TEST_F(Form1Test, ClosingWhileACommandRunsAsksThenStopsAndCloses) {
  const auto form = MakeForm();
  ASSERT_FORM(form);
  std::vector<std::string> questions;
  bool answer = false;
  form->AskQuestion = [&](const std::string& question) {
    questions.push_back(question);
    return answer;
  };
  chosen = dir.Write("long.bin", std::vector<std::uint8_t>(2000, 0x5A));
  SendMessageW(GetDlgItem(form->Handle(), ControlId::FlashBin), BM_CLICK, 0, 0);
  ASSERT_TRUE(form->CommandRunning());
  const auto pumpUntil = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(1);
    }
    return done();
  };
  ASSERT_TRUE(pumpUntil([&] { return TraceBytes(sim.Trace()).size() > 200; }));

  SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(questions, std::vector<std::string>{CloseWhileRunningQuestion});
  EXPECT_TRUE(form->CommandRunning());
  EXPECT_TRUE(IsWindow(form->Handle()));

  answer = true;
  const HWND window = form->Handle();
  SendMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return !IsWindow(window); }));
  EXPECT_FALSE(form->CommandRunning());
  EXPECT_EQ(questions.size(), 2u);
  ASSERT_TRUE(sim.WaitForCompletedRuns(1, 10s));
  const Bytes wire = TraceBytes(sim.Trace());
  ASSERT_GE(wire.size(), 2u);
  EXPECT_EQ(wire.back(), CmdEnd);
  EXPECT_LT(wire.size(), WireFor(std::vector<std::uint8_t>(2000, 0x5A)).size()) << "the upload ran to its end";
  EXPECT_TRUE(messages.empty()) << "a closing window shows no box";
}

std::string HintOf(HWND tooltips, HWND form, int id) {
  wchar_t text[1024] = {};
  TOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = form;
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(form, id));
  tool.lpszText = text;
  SendMessageW(tooltips, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
  return Narrow(text);
}

TEST_F(Form1Test, ControlsCarryTheirHints) {
  const auto form = MakeForm();
  ASSERT_FORM(form);
  const HWND tooltips = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
  ASSERT_NE(tooltips, nullptr);
  ASSERT_EQ(GetWindow(tooltips, GW_OWNER), form->Handle());

  EXPECT_EQ(HintOf(tooltips, form->Handle(), ControlId::FlashHex), CommandHint(CommandKind::FlashHex));
  EXPECT_EQ(HintOf(tooltips, form->Handle(), ControlId::FlashBin), CommandHint(CommandKind::FlashBin));
  EXPECT_EQ(HintOf(tooltips, form->Handle(), ControlId::Erase), "Erase the chip");
  EXPECT_EQ(HintOf(tooltips, form->Handle(), ControlId::Label1), FailedAddressHint);
  // In plain words what the port is, the system's device behind the name when it has one (wine
  // maps no COM name to a device).
  const std::string portHint = HintOf(tooltips, form->Handle(), ControlId::RadioButton2);
  EXPECT_TRUE(portHint.rfind("COM2: the computer's serial port \\", 0) == 0 ||
              portHint == "COM2: no such port on this computer")
      << portHint;
  // The memo is named for screen readers by the hidden label just before it.
  const HWND memo = GetDlgItem(form->Handle(), ControlId::Memo1);
  EXPECT_EQ(GetDlgCtrlID(GetWindow(memo, GW_HWNDPREV)), ControlId::Memo1Name);
  wchar_t name[16] = {};
  GetWindowTextW(GetWindow(memo, GW_HWNDPREV), name, 16);
  EXPECT_STREQ(name, L"Log");

  // After an upload the label's hint tells how the last run went.
  chosen = dir.Write("three.bin", std::string("\x12\x34\x56", 3));
  SendMessageW(GetDlgItem(form->Handle(), ControlId::FlashBin), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntilIdle(*form));
  EXPECT_EQ(HintOf(tooltips, form->Handle(), ControlId::Label1),
            std::string(FailedAddressHint) + ".\nLast run: all 3 bytes sent echoed back.");
}

// The title bar's menu holds "About Zelkaro" (Alt+Space, A), which names the version every program prints.
TEST_F(Form1Test, TheSystemMenuTellsTheVersion) {
  const auto form = MakeForm();
  ASSERT_FORM(form);
  wchar_t entry[32] = {};
  ASSERT_GT(GetMenuStringW(GetSystemMenu(form->Handle(), FALSE), TForm1::AboutCommand, entry, 32, MF_BYCOMMAND), 0);
  EXPECT_STREQ(entry, L"&About Zelkaro");
  SendMessageW(form->Handle(), WM_SYSCOMMAND, TForm1::AboutCommand, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.front().rfind(std::string("Zelkaro ") + ZelkaroVersion + "\n", 0), 0u) << messages.front();
}

// Where a control sits in the client area, as "left,top,widthxheight".
std::string PlaceOf(HWND form, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(form, id), &r);
  MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&r), 2);
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

LOGFONTW FontOf(HWND form, int id) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(form, id), WM_GETFONT, 0, 0)), sizeof font, &font);
  return font;
}

LONG FontHeightOf(HWND form, int id) { return FontOf(form, id).lfHeight; }

// How often the window was moved or sized since the last call: every SetWindowPos that changes
// either sends it WM_WINDOWPOSCHANGING, seen here on its way in.
HWND movesOf = nullptr;
int moves = 0;
LRESULT CALLBACK CountMoves(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->hwnd == movesOf && sent->message == WM_WINDOWPOSCHANGING) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(sent->lParam);
    if ((pos->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) ++moves;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Moved to a monitor of another resolution (WM_DPICHANGED, which wine never sends itself), the
// window scales every place, size and font and goes where the system suggests; back at 100 % it
// is as it was.
TEST_F(Form1Test, TheLayoutFollowsTheMonitorsResolution) {
  const auto form = MakeForm();
  ASSERT_FORM(form);
  const HWND window = form->Handle();
  struct Scale {
    UINT dpi;
    const char* client;
    const char* flashHex;
    const char* memo;
    const char* com2;
    const char* bar;
    LONG font;
  };
  const Scale scales[] = {
      {120, "605x339", "20,290,111x31", "20,20,561x261", "490,300,71x20", "20,324,371x13", -14},
      {144, "726x407", "24,348,134x38", "24,24,674x314", "588,360,86x24", "24,389,446x15", -17},
      {192, "968x542", "32,464,178x50", "32,32,898x418", "784,480,114x32", "32,518,594x20", -22},
      {96, "484x271", "16,232,89x25", "16,16,449x209", "392,240,57x16", "16,259,297x10", -11},
  };
  // The frame as drawn now, at 96 dpi: wine draws it so at every resolution.
  RECT startOuter{};
  RECT startClient{};
  GetWindowRect(window, &startOuter);
  GetClientRect(window, &startClient);
  const SIZE frame{startOuter.right - startOuter.left - startClient.right, startOuter.bottom - startOuter.top - startClient.bottom};
  const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &CountMoves, nullptr, GetCurrentThreadId());
  movesOf = window;
  for (const Scale& scale : scales) {
    SCOPED_TRACE(scale.dpi);
    // As the system suggests it: the window's frame and client area at the new resolution.
    const SIZE size = WindowSizeForClient(ScaledForDpi(484, scale.dpi), ScaledForDpi(271, scale.dpi),
                                          static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), scale.dpi);
    const RECT suggested{40 + static_cast<LONG>(scale.dpi), 30, 40 + static_cast<LONG>(scale.dpi) + size.cx, 30 + size.cy};
    moves = 0;
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(scale.dpi, scale.dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(std::to_string(client.right) + "x" + std::to_string(client.bottom), scale.client);
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    // Where the suggestion fits the frame drawn (on Windows always), it is taken in one move; else
    // one more corrects the size.
    const bool fits = size.cx - ScaledForDpi(484, scale.dpi) == frame.cx && size.cy - ScaledForDpi(271, scale.dpi) == frame.cy;
    EXPECT_EQ(moves, fits ? 1 : 2) << (fits ? "the suggestion fits the frame drawn" : "the frame drawn is not the suggestion's");
    // Bitmap faces at 96 dpi, as ever; their outline twins above it.
    EXPECT_STREQ(FontOf(window, ControlId::FlashHex).lfFaceName, scale.dpi > 96 ? L"Microsoft Sans Serif" : L"MS Sans Serif");
    EXPECT_STREQ(FontOf(window, ControlId::Memo1).lfFaceName, scale.dpi > 96 ? L"Courier New" : L"Courier");
    EXPECT_EQ(PlaceOf(window, ControlId::FlashHex), scale.flashHex);
    EXPECT_EQ(PlaceOf(window, ControlId::Memo1), scale.memo);
    EXPECT_EQ(PlaceOf(window, ControlId::RadioButton2), scale.com2);
    EXPECT_EQ(PlaceOf(window, ControlId::ProgressBar1), scale.bar);
    EXPECT_EQ(FontHeightOf(window, ControlId::FlashHex), scale.font);
    EXPECT_EQ(FontHeightOf(window, ControlId::Memo1), scale.font);
    // The blank label is fitted to its caption in the new font: at least a character tall.
    RECT label{};
    GetWindowRect(GetDlgItem(window, ControlId::Label1), &label);
    EXPECT_GE(label.bottom - label.top, -scale.font);
  }
  EXPECT_EQ(PlaceOf(window, ControlId::Label1).rfind("352,256,", 0), 0u) << PlaceOf(window, ControlId::Label1);
  UnhookWindowsHookEx(hook);
}

bool Checked(const TForm1& form, int id) {
  return SendMessageW(GetDlgItem(form.Handle(), id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::string TextOf(const TForm1& form, int id) {
  wchar_t text[64] = {};
  GetWindowTextW(GetDlgItem(form.Handle(), id), text, 64);
  return Narrow(text);
}

// A port button pointed at another listed port from its menu (Shift+F10 on it): it reads the
// port's name, keeps it after a restart, and a flash goes there, not to COM2.
TEST_F(Form1Test, APortButtonPointedAtAListedPortKeepsItAndFlashesThere) {
  SimPort com5{SimOptions{.Baud = 0, .WrongEcho = {3, 7}}};
  SerialPortInfo adapter;
  adapter.Device = adapter.Name = com5.Device();
  adapter.FriendlyName = "USB Serial Port (" + adapter.Device + ")";
  adapter.Serial = "FT5A";
  const TForm1::PortLister listed = [&] { return std::vector<SerialPortInfo>{adapter}; };
  {
    const auto form = MakeForm(listed);
    ASSERT_FORM(form);
    std::vector<PortMenuEntry> offered;
    form->ChoosePort = [&](int port, const std::vector<PortMenuEntry>& entries, POINT) {
      EXPECT_EQ(port, 1);
      offered = entries;
      return std::optional<std::size_t>(1);
    };
    SendMessageW(form->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(GetDlgItem(form->Handle(), ControlId::RadioButton1)),
                 -1);
    ASSERT_TRUE(PumpUntilPortsTested(*form));
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].Text, "COM1 (default)");
    EXPECT_EQ(offered[1].Text, adapter.Name + " - USB Serial Port (" + adapter.Device + "), serial FT5A");
    EXPECT_EQ(TextOf(*form, ControlId::RadioButton1), adapter.Name);
    EXPECT_TRUE(Checked(*form, ControlId::RadioButton1));
    EXPECT_FALSE(Checked(*form, ControlId::RadioButton2));
    EXPECT_EQ(form->Memo1Log().Line(1), adapter.Name + " geöffnet");
    EXPECT_EQ(form->SelectedPort(), 1);
  }

  const auto form = MakeForm(listed);
  ASSERT_FORM(form);
  EXPECT_EQ(TextOf(*form, ControlId::RadioButton1), adapter.Name) << "kept across the restart";
  EXPECT_TRUE(Checked(*form, ControlId::RadioButton2)) << "COM2 opened at start-up";
  SendMessageW(GetDlgItem(form->Handle(), ControlId::RadioButton1), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntilPortsTested(*form));
  EXPECT_EQ(form->Memo1Log().Line(1), adapter.Name + " geöffnet");
  EXPECT_EQ(form->SelectedPort(), 1);
  const Bytes image(10, 0x5A);
  chosen = dir.Write("ten.bin", image);
  SendMessageW(GetDlgItem(form->Handle(), ControlId::FlashBin), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntilIdle(*form));
  ASSERT_TRUE(com5.WaitForCompletedRuns(1, 10s));
  EXPECT_EQ(TraceBytes(com5.Trace()), WireFor(image));
  EXPECT_TRUE(TraceBytes(sim.Trace()).empty()) << "nothing went to COM2";
  EXPECT_EQ(TextOf(*form, ControlId::Label1), "7") << "the last failed address of that programmer";
}

// A port that does not open, chosen from the menu or clicked: the commands stay on COM2, and
// COM2 is the button shown checked.
TEST_F(Form1Test, APortThatDoesNotOpenLeavesTheOtherChecked) {
  SerialPortInfo absent;
  absent.Device = absent.Name = "COM199";
  const auto form = MakeForm([&] { return std::vector<SerialPortInfo>{absent}; });
  ASSERT_FORM(form);
  ASSERT_TRUE(Checked(*form, ControlId::RadioButton2));
  form->ChoosePort = [](int, const std::vector<PortMenuEntry>&, POINT) { return std::optional<std::size_t>(1); };
  SendMessageW(form->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(GetDlgItem(form->Handle(), ControlId::RadioButton1)),
               -1);
  ASSERT_TRUE(PumpUntilPortsTested(*form));
  for (const char* path : {"chosen", "clicked"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(form->Memo1Log().Line(1), "COM199 nicht bereit");
    EXPECT_FALSE(Checked(*form, ControlId::RadioButton1));
    EXPECT_TRUE(Checked(*form, ControlId::RadioButton2));
    EXPECT_EQ(form->SelectedPort(), 2);
    form->Memo1Log().SetLine(1, "");
    SendMessageW(GetDlgItem(form->Handle(), ControlId::RadioButton1), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntilPortsTested(*form));
  }
}

// A name too long for the button (here a chosen adapter's identity while it is unplugged) is cut
// with an ellipsis at the button's largest width, at any resolution; the hint names it whole.
TEST_F(Form1Test, ANameTooLongForAPortButtonIsCutWithAnEllipsis) {
  SerialPortInfo adapter;
  adapter.Device = adapter.Name = "COM199";
  adapter.Serial = "FT5A-BENCH-PROGRAMMER-0042";
  bool plugged = true;
  const auto form = MakeForm([&] { return plugged ? std::vector<SerialPortInfo>{adapter} : std::vector<SerialPortInfo>{}; });
  ASSERT_FORM(form);
  form->ChoosePort = [](int, const std::vector<PortMenuEntry>&, POINT) { return std::optional<std::size_t>(1); };
  SendMessageW(form->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(GetDlgItem(form->Handle(), ControlId::RadioButton2)),
               -1);
  ASSERT_TRUE(PumpUntilPortsTested(*form));
  EXPECT_EQ(TextOf(*form, ControlId::RadioButton2), "COM199");
  plugged = false;
  // COM199 did not open, so COM1 is checked: a click on COM2 tests it again and names the ports afresh.
  SendMessageW(GetDlgItem(form->Handle(), ControlId::RadioButton2), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntilPortsTested(*form));
  const std::string whole = "usb:FT5A-BENCH-PROGRAMMER-0042";
  const HWND tooltips = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr);
  EXPECT_NE(HintOf(tooltips, form->Handle(), ControlId::RadioButton2).find(whole + " is not plugged in"), std::string::npos);
  for (const UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    RECT suggested{40, 30, 900, 700};
    SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    const std::string caption = TextOf(*form, ControlId::RadioButton2);
    ASSERT_GT(caption.size(), 3u);
    EXPECT_EQ(caption.substr(caption.size() - 3), "...");
    EXPECT_EQ(whole.rfind(caption.substr(0, caption.size() - 3), 0), 0u) << caption;
    EXPECT_EQ(PlaceOf(form->Handle(), ControlId::RadioButton2).substr(0, 12), dpi == 96 ? "392,240,73x1" : "588,360,110x");
  }
  // COM1's button ends where COM2's begins.
  EXPECT_EQ(PlaceOf(form->Handle(), ControlId::RadioButton1), "504,360,84x24");
}

}  // namespace
