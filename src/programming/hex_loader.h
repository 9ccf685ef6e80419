// "Flash hex": Intel HEX files.
#pragma once

#include <optional>
#include <string>

#include "byte_source.h"
#include "image.h"
#include "load_hooks.h"
#include "log.h"

// Loads an Intel HEX file: every record checked, extended addresses honoured, one dump line
// per record (continued under itself from the 17th byte). Throws LoadError naming the file and
// line on the first bad record. A file that ends without an end record loads, marked as such.
void LoadHexFile(ByteSource& input, Log& log, LoadedImage& image, const LoadHooks& hooks = {});

// The same load, with a refusal returned as its message instead of thrown, for callers that
// see more refused files than good ones (the fuzzer). A source that cannot be read, or a stop,
// still throws.
std::optional<std::string> TryLoadHexFile(ByteSource& input, Log& log, LoadedImage& image,
                                          const LoadHooks& hooks = {});
