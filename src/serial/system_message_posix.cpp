/*
 * Passes the code on to the platform layer's FormatSystemMessage.
 */
#include "system_message.h"

#include "platform/win_serial.h"

std::string SystemMessage(std::uint32_t code) { return FormatSystemMessage(code); }
