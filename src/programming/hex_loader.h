// "Flash hex": Intel HEX files.
#pragma once

#include "byte_source.h"
#include "image.h"
#include "load_hooks.h"
#include "log.h"

// Loads an Intel HEX file: every record checked, extended addresses honoured, one dump line
// per record (continued under itself from the 17th byte). Throws LoadError naming the file and
// line on the first bad record. A file that ends without an end record loads, marked as such.
void LoadHexFile(ByteSource& input, Log& log, LoadedImage& image, const LoadHooks& hooks = {});
