// zelkaro-cli holds every text in UTF-8, file names included. On Windows a path's narrow form
// is the ANSI code page, which has no room for most names: these convert through UTF-8 instead,
// on Linux they change nothing.
#pragma once

#include <filesystem>
#include <string>

std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8Of(const std::filesystem::path& path);
