// The keys that reach each control from anywhere in the window with Alt, the same in both
// windows: the commands by a letter of their captions, underlined ("&Flash hex": Alt+F); the
// port buttons, whose captions can be any port's name, by their numbers (Alt+1, Alt+2).
#pragma once

#include <string>

#include "programming/command.h"

// The caption with its access key marked by '&', as both toolkits read it.
std::string CommandCaption(CommandKind kind);

// The digit key of port button 1 or 2.
inline char PortAccessKey(int port) { return port == 1 ? '1' : '2'; }

// The letter after the caption's '&', in upper case (a Windows key code); 0 when it has none.
char AccessKeyOf(const std::string& caption);

// The caption as it reads: "&Flash hex" is "Flash hex", "A&&B" is "A&B".
std::string WithoutAccessKey(const std::string& caption);

// A port's name as a caption: an '&' in it is shown, not taken for an access key.
std::string PortCaption(const std::string& name);
