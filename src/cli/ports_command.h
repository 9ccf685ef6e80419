// zelkaro-cli ports: the serial ports, who they are, and whether this user may open them.
#pragma once

struct CliOptions;

// Prints the list and returns the exit code. Opens no port unless options.Probe asks to.
int RunPorts(const CliOptions& options);
