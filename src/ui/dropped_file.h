// What a drop onto the window asks for: one file of a flash command's extensions runs that
// command with it, anything else is refused with the reason.
#pragma once

#include <string>
#include <variant>

#include "programming/dropped_files.h"

class QMimeData;

// Whether a drag carries files at all, so the window can accept it and explain a refusal on drop.
bool CarriesFiles(const QMimeData& data);

// The command for what was dropped, or the message that refuses it.
std::variant<DroppedCommand, std::string> CommandForDrop(const QMimeData& data);
