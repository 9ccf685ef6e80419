// "Flash bin": raw images, first byte at address 0.
#pragma once

#include "byte_source.h"
#include "image.h"
#include "load_hooks.h"
#include "log.h"

// Loads a raw image with a dump of 16 bytes a line, calling hooks.PauseAfterByte after every
// byte. A file larger than the image is refused before any byte is read.
void LoadBinFile(ByteSource& file, Log& log, LoadedImage& image, const LoadHooks& hooks = {});
