// The operating system's own words for an error code from GetLastError.
#pragma once

#include <cstdint>
#include <string>

// In UTF-8 and without the line end Windows puts after its texts.
std::string SystemMessage(std::uint32_t code);
