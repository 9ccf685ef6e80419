// The window asks for the fonts it was drawn with; these map them to fonts a Linux desktop has.
#pragma once

// Call once after the QApplication exists and before any widget is created.
void InstallFontSubstitutions();
