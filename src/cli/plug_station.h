// station --on-plug: every matching adapter plugged in is flashed at once, each in a worker
// process of its own, alongside the others; each one once until it is unplugged and plugged in
// again.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cli_options.h"
#include "port_command.h"

class ProductionLog;

// options are those of a flash (its workers are flash workers) with the station's --match and
// --port; job holds the image read at the start, whose SHA-256 is digest. load reads the file
// again before each board, nullopt (said) when it cannot. log may be null. Runs until q and
// Enter or a stop signal; the exit code is the first failed board's, else 0.
int RunPlugStation(const CliOptions& options, const PortJob& job, const std::string& digest,
                   const std::function<std::optional<LoadedImage>()>& load, ProductionLog* log);
