// The port buttons' own part of the window: the menu that points a button at a listed port, and
// the name the button then reads.
#include "form1.h"

#include <memory>
#include <type_traits>

#include "control_ids.h"
#include "wide_text.h"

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
  SetWindowTextW(Control(port == 1 ? ControlId::RadioButton1 : ControlId::RadioButton2), Widen(name).c_str());
}

std::vector<SerialPortInfo> TForm1::ListPorts() { return listPorts_ ? listPorts_() : WindowHost::ListPorts(); }
