// zelkaro-cli ports: the serial devices and whether each opens now.
#pragma once

// Prints the list and returns the exit code.
int RunPorts();
