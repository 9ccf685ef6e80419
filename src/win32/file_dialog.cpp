#include "file_dialog.h"

#include <commdlg.h>

#include <stdexcept>
#include <vector>

#include "programming/command_table.h"
#include "serial/wide_text.h"

namespace {

// Pairs of a description and a pattern, each ended by a null character, the list by another.
std::wstring FilterList(CommandKind kind) {
  using namespace std::string_literals;
  const std::wstring patterns = Widen(FilterPatterns(kind, ';'));
  const std::wstring own = Widen(FactsOf(kind).FilterName) + L" (" + patterns + L")";
  return own + L'\0' + patterns + L'\0' + L"All files (*.*)\0*.*\0"s;
}

}  // namespace

std::optional<std::filesystem::path> ShowOpenDialog(HWND owner, CommandKind kind, const char* pattern,
                                                    const std::wstring& folder) {
  std::vector<wchar_t> name(32768, L'\0');  // room for a long path
  const std::wstring initial = Widen(pattern);
  initial.copy(name.data(), name.size() - 1);
  const std::wstring filters = FilterList(kind);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  // The program's working folder stays where it was started, whatever folder the user visits. A
  // name that is not there is refused by the dialog itself, which stays open for another.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
  if (GetOpenFileNameW(&dialog)) return std::filesystem::path(name.data());
  const DWORD error = CommDlgExtendedError();
  if (error != 0)
    throw std::runtime_error("The file dialog could not be shown (common dialog error " + std::to_string(error) + ")");
  return std::nullopt;
}
