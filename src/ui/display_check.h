// Qt aborts when it finds no display, with a message about reinstalling. The window checks
// first and says plainly what to do instead.
#pragma once

#include <optional>
#include <string>

// The message for a user without a display, or nothing when the window can be shown.
std::optional<std::string> NoDisplayMessage();
