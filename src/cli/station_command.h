// zelkaro-cli station FILE: flashes board after board, the next one when the user presses Enter.
#pragma once

#include "cli_options.h"

int RunStation(CliOptions options);
