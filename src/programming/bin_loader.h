// "Flash bin": raw images, first byte at address 0.
#pragma once

#include "image.h"
#include "byte_source.h"
#include "log.h"

// Loads a raw image with a dump of 16 bytes a line, pausing 5 ms after every byte as the
// programmer expects. A file larger than the image is refused before any byte is read.
void LoadBinFile(ByteSource& file, Log& log, LoadedImage& image);
