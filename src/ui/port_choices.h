// The port each port button was pointed at, kept across runs in the user's settings next to the
// last folders: the port's identity, empty for the button's own COM1 or COM2.
#pragma once

#include <string>

std::string RememberedPortChoice(int port);
void RememberPortChoice(int port, const std::string& identity);
