// Where each flash command's file dialog opens: the folder of the last file that command loaded,
// kept across runs in the registry under HKEY_CURRENT_USER, or the user's profile folder at first.
#pragma once

#include <filesystem>
#include <string>

#include "programming/command.h"

class LastFolders {
 public:
  // Key under HKEY_CURRENT_USER; tests give one of their own.
  explicit LastFolders(std::wstring key = L"Software\\Zelkaro") : key_(std::move(key)) {}

  // The remembered folder while it still exists, else the profile folder, else empty (the
  // dialog's own choice).
  std::wstring Folder(CommandKind kind) const;
  // Remembers the folder of a file the command read. False when the registry refused it.
  bool Remember(CommandKind kind, const std::filesystem::path& file) const;
  // The key the window's other choices are kept under too.
  const std::wstring& Key() const { return key_; }

 private:
  std::wstring key_;
};
