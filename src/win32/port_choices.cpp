#include "port_choices.h"

#include "registry_key.h"
#include "serial/wide_text.h"

namespace {

std::wstring ValueName(int port) { return port == 1 ? L"Port1" : L"Port2"; }

}  // namespace

std::string PortChoices::Remembered(int port) const {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return {};
  const UniqueKey key(opened);
  DWORD bytes = 0;
  if (RegGetValueW(key.get(), nullptr, ValueName(port).c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
      bytes == 0)
    return {};
  std::wstring identity(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(key.get(), nullptr, ValueName(port).c_str(), RRF_RT_REG_SZ, nullptr, identity.data(), &bytes) !=
      ERROR_SUCCESS)
    return {};
  // Drops the terminator that the size counted: "COM5" reads as 10 bytes, 5 characters, and is cut
  // to 4.
  identity.resize(wcsnlen(identity.c_str(), identity.size()));
  return Narrow(identity);
}

bool PortChoices::Remember(int port, const std::string& identity) const {
  HKEY created = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const UniqueKey key(created);
  if (identity.empty()) {
    const LSTATUS deleted = RegDeleteValueW(key.get(), ValueName(port).c_str());
    // A value that was already absent counts as removed.
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
  }
  const std::wstring value = Widen(identity);
  // In bytes and with the terminator, as REG_SZ data needs: "COM5" gives (4 + 1) * 2 = 10.
  const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), ValueName(port).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        bytes) == ERROR_SUCCESS;
}
