// One command on several ports at once: a worker process per port, their progress drawn as
// one line, their outcomes in the order the ports were given.
#pragma once

#include <vector>

#include "cli_options.h"
#include "port_command.h"
#include "port_outcome.h"
#include "progress_line.h"

// job is the command and, for a flash, the image every worker is given; its port is ignored.
// With a log, every try's line its worker tells is appended as it comes.
class ProductionLog;
// view hears the progress when set.
std::vector<PortOutcome> RunInWorkers(const CliOptions& options, const PortJob& job, const ProgressView& view,
                                      ProductionLog* log);
