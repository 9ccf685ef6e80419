// Whole-file writes that readers never see half done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes bytes to a temporary file beside path and renames it over path.
// Throws std::runtime_error naming the file.
void WriteFileAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Fails the same way WriteFileAtomically would if path's folder cannot take the file, without
// touching path itself.
void CheckAtomicWritePossible(const std::string& path);
