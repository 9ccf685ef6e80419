// One board on every port of the command line: flashed (or erased) with its retries, each try
// logged, and the outcomes printed.
#pragma once

#include <optional>
#include <vector>

#include "cli_options.h"
#include "port_command.h"
#include "port_outcome.h"
#include "progress_line.h"

class ProductionLog;

// Opens the --log file, if one is named, before anything is sent: false, said on stderr, when
// it cannot be, and the run must not start.
bool OpenLog(const CliOptions& options, std::optional<ProductionLog>& log);

// job holds the command and, for a flash, the image already read; its port is the first one.
// With one port the command runs in this process, with several in a worker each. log may be
// null. The progress goes to view when set, else to the progress line on a terminal.
std::vector<PortOutcome> RunBoard(const CliOptions& options, const PortJob& job, ProductionLog* log,
                                  const ProgressView& view = {});

// The result lines (or JSON objects) in the order of the ports; the highest exit code, at least
// ExitOutputFailed once the log could not be written.
int PrintOutcomes(const CliOptions& options, const std::vector<PortOutcome>& outcomes, ProductionLog* log);
