// The port buttons' own part of the window: the menu that points a button at a listed port, and
// the name the button then reads.
#include "form1.h"

#include <cwchar>
#include <memory>
#include <type_traits>

#include "control_ids.h"
#include "dpi.h"
#include "window/access_keys.h"
#include "window/port_button_layout.h"
#include "serial/wide_text.h"

namespace {

struct MenuDestroyer {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

}  // namespace

// A right click on a port button, or Shift+F10 and the menu key while it has the focus (at is
// then -1: the menu opens under the button).
bool TForm1::PortMenuRequested(HWND control, LPARAM at) {
  const int id = GetDlgCtrlID(control);
  if (id != ControlId::RadioButton1 && id != ControlId::RadioButton2) return false;
  if (!IsWindowEnabled(control)) return true;
  const int port = id == ControlId::RadioButton1 ? 1 : 2;
  POINT where{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  if (at == -1) {
    RECT button{};
    GetWindowRect(control, &button);
    where = {button.left, button.bottom};
  }
  const std::vector<PortMenuEntry> entries = controller_.PortMenu(port);
  const std::optional<std::size_t> chosen = ChoosePort ? ChoosePort(port, entries, where) : TrackPortMenu(entries, where);
  if (chosen && *chosen < entries.size()) controller_.PortChosen(port, entries[*chosen].Identity);
  return true;
}

std::optional<std::size_t> TForm1::TrackPortMenu(const std::vector<PortMenuEntry>& entries, POINT at) const {
  const UniqueMenu menu(CreatePopupMenu());
  if (!menu) return std::nullopt;
  for (std::size_t n = 0; n < entries.size(); ++n)
    AppendMenuW(menu.get(), MF_STRING | (entries[n].Checked ? MF_CHECKED : MF_UNCHECKED), n + 1,
                Widen(entries[n].Text).c_str());
  const int command = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0,
                                     window_, nullptr);
  if (command <= 0) return std::nullopt;
  return static_cast<std::size_t>(command - 1);
}

void TForm1::ShowPortName(int port, const std::string& name) {
  portNames_[port == 1 ? 0 : 1] = Widen(name);
  FitPortButton(port);
}

// As wide as the caption needs, up to the button's largest width; a name wider still is cut
// with an ellipsis, and the hint names it whole.
void TForm1::FitPortButton(int port) {
  const HWND radio = Control(port == 1 ? ControlId::RadioButton1 : ControlId::RadioButton2);
  const std::wstring& name = portNames_[port == 1 ? 0 : 1];
  const PortButtonPlace& place = PortButtonPlaceOf(port);
  const HDC dc = GetDC(radio);
  const HGDIOBJ before = SelectObject(dc, windowFont_.get());
  const auto widthOf = [dc](const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  const PortButtonFit fit = ::FitPortButton(ScaledForDpi(place.Width, dpi_), ScaledForDpi(place.MaxWidth, dpi_),
                                          widthOf(name), widthOf(port == 1 ? L"COM1" : L"COM2"));
  std::wstring caption = name;
  if (widthOf(name) > fit.CaptionRoom) {
    caption.resize(name.size() + 4);  // DT_MODIFYSTRING writes the ellipsis into the text
    RECT room{0, 0, fit.CaptionRoom, ScaledForDpi(16, dpi_)};
    DrawTextW(dc, caption.data(), static_cast<int>(name.size()), &room,
              DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING | DT_CALCRECT | DT_NOPREFIX);
    caption.resize(std::wcslen(caption.c_str()));
  }
  SelectObject(dc, before);
  ReleaseDC(radio, dc);
  SetWindowTextW(radio, Widen(PortCaption(Narrow(caption))).c_str());
  RECT now{};
  GetWindowRect(radio, &now);
  SetWindowPos(radio, nullptr, 0, 0, fit.Width, now.bottom - now.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::vector<SerialPortInfo> TForm1::ListPorts() { return listPorts_ ? listPorts_() : WindowHost::ListPorts(); }
