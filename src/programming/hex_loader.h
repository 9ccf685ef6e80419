// "Flash hex": Intel HEX files.
#pragma once

#include <cstdint>

#include "image.h"
#include "byte_source.h"
#include "log.h"

// The value of two hex digits, upper or lower case. Callers pass hex digits only.
std::uint8_t HexPairToByte(char high, char low);

// Loads an Intel HEX file: every record checked, extended addresses honoured, one dump line
// per record (continued under itself from the 17th byte). Throws LoadError naming the file and
// line on the first bad record.
void LoadHexFile(ByteSource& input, Log& log, LoadedImage& image);
