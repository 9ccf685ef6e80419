/*
 * Keeps one folder for each command kind as a string value under a single registry key of the
 * current user. Remember stores the parent folder of a file, and Folder reads it back, each
 * opening the key afresh. A stored folder that can't be read or no longer exists gives way to the
 * user's profile folder, then to an empty string.
 */
#include "last_folders.h"

#include <windows.h>

#include <system_error>
#include <vector>

#include "programming/command_table.h"
#include "registry_key.h"

namespace {

// "FlashHexFolder", "FlashBinFolder".
std::wstring ValueName(CommandKind kind) {
  const std::string name = std::string(FactsOf(kind).SettingsKey) + "Folder";
  return std::wstring(name.begin(), name.end());
}

bool IsFolder(const std::wstring& path) {
  std::error_code error;
  // With the error code, an unreachable path counts as no folder instead of throwing.
  return !path.empty() && std::filesystem::is_directory(path, error);
}

std::wstring ProfileFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = GetEnvironmentVariableW(L"USERPROFILE", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return {};
    // Success returns the length without the terminator, too small a buffer the size with it: 300
    // characters give 301, then 300 on the retry.
    if (size < buffer.size()) return std::wstring(buffer.data(), size);
    buffer.resize(size);
  }
}

}  // namespace

std::wstring LastFolders::Folder(CommandKind kind) const {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS) {
    const UniqueKey key(opened);
    DWORD bytes = 0;
    if (RegGetValueW(key.get(), nullptr, ValueName(kind).c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) == ERROR_SUCCESS &&
        bytes > 0) {
      std::wstring folder(bytes / sizeof(wchar_t), L'\0');
      if (RegGetValueW(key.get(), nullptr, ValueName(kind).c_str(), RRF_RT_REG_SZ, nullptr, folder.data(), &bytes) ==
          ERROR_SUCCESS) {
        // The byte count includes the terminator: C:\Work takes 16 bytes, 8 characters, cut here
        // to 7.
        folder.resize(wcsnlen(folder.c_str(), folder.size()));
        if (IsFolder(folder)) return folder;
      }
    }
  }
  const std::wstring profile = ProfileFolder();
  return IsFolder(profile) ? profile : std::wstring();
}

bool LastFolders::Remember(CommandKind kind, const std::filesystem::path& file) const {
  std::error_code error;
  // Made absolute first, since a bare file name has no parent folder.
  const std::wstring folder = std::filesystem::absolute(file, error).parent_path().wstring();
  if (error || folder.empty()) return false;
  HKEY created = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &created, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const UniqueKey key(created);
  const auto bytes = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key.get(), ValueName(kind).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()), bytes) ==
         ERROR_SUCCESS;
}
