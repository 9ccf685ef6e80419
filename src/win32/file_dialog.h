// The system's file-open dialog for a flash command: the name field holds the command's pattern
// ("*.hex"), the list starts filtered by it with "All files (*.*)" as the other choice, and it
// opens in the given folder.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "programming/command.h"

// The chosen file, or nothing when the user cancelled. Any name may be typed: a file that is
// not there is the loader's to report.
std::optional<std::filesystem::path> ShowOpenDialog(HWND owner, CommandKind kind, const char* pattern,
                                                    const std::wstring& folder);
