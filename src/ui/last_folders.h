// Where each flash command's file dialog opens: the folder of the last file that command
// loaded, kept across runs in the user's settings (QSettings), or the home folder at first.
#pragma once

#include <filesystem>

#include <QString>

#include "programming/command.h"

QString LastFolder(CommandKind kind);
// Remembers the folder of a file the command read.
void RememberFolder(CommandKind kind, const std::filesystem::path& file);
