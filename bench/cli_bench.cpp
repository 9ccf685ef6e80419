// zelkaro-cli flash of a whole 5001-byte image against the simulator at 9600 baud, as a ratio to
// the protocol's floor, on one port and on two and four at once (one worker process each).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_process.h"
#include "hex_producers.h"
#include "programming/image.h"
#include "test_support.h"
#include "timing.h"

using namespace bench;
using namespace cli_test;
namespace fs = std::filesystem;

namespace {

constexpr double ByteMs = 10.0 / 9600 * 1000;
// Per byte: the 5 ms pause and three bytes on the line (the pair out, the echo back); then the
// 200 ms after opening and the 20 ms after the erase.
constexpr double FloorMs = ImageSize * (5.0 + 3 * ByteMs) + 220.0;

struct PortRun {
  double Seconds = 0;  // the command's own time, as its JSON says
  bool AllEchoed = false;
};

struct FlashRun {
  double WallMs = 0;
  std::vector<PortRun> Ports;
  int ExitCode = -1;
};

std::vector<PortRun> FromJson(const std::string& out) {
  std::vector<PortRun> ports;
  for (std::size_t at = 0; (at = out.find("\"seconds\":", at)) != std::string::npos; ++at) {
    const auto line = out.rfind('\n', at);
    const bool ok = out.find("\"outcome\":\"ok\"", line == std::string::npos ? 0 : line) < at;
    ports.push_back({std::strtod(out.c_str() + at + 10, nullptr), ok});
  }
  return ports;
}

FlashRun Flash(const TempDir& dir, const fs::path& image, int portCount) {
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::vector<std::string> args{"flash", image.string(), "--json"};
  std::vector<std::string> env;
  for (int n = 1; n <= portCount; ++n) {
    const fs::path link = dir.Path() / ("com" + std::to_string(n));
    sims.push_back(std::make_unique<SimProcess>(link, std::vector<std::string>{"--baud", "9600"}));
    env.push_back("ZELKARO_COM" + std::to_string(n) + "=" + link.string());
    args.insert(args.end(), {"--port", "COM" + std::to_string(n)});
  }
  const auto start = Clock::now();
  CliProcess cli({args, env});
  const CliRun run = cli.Finish(std::chrono::seconds(300));
  FlashRun result;
  result.WallMs = MsSince(start);
  result.ExitCode = run.ExitCode;
  result.Ports = FromJson(run.Out);
  return result;
}

// A run with a byte that did not echo back (a busy machine can make an answer miss the read
// time-out) does not count; the row says so.
std::string Echoes(const FlashRun& run) {
  if (run.ExitCode == 0) return "";
  return ", exit " + std::to_string(run.ExitCode);
}

}  // namespace

int main() {
  TempDir dir;
  const fs::path image = dir.Write("image.bin", hex_producers::SeededBinary(ImageSize, 5001));
  bool ok = true;

  const FlashRun single = Flash(dir, image, 1);
  const bool singleOk = single.ExitCode == 0 && single.Ports.size() == 1 && single.Ports[0].AllEchoed;
  ok &= Row("zelkaro-cli flash 5001-byte bin, simulator --baud 9600",
            Format("%.0f ms = %.4f x floor", single.WallMs, single.WallMs / FloorMs) + Echoes(single),
            "<= 1.03 x 40855 ms", singleOk && single.WallMs / FloorMs <= 1.03);
  const double singleSeconds = singleOk ? single.Ports[0].Seconds : 0;

  for (const int ports : {2, 4}) {
    const FlashRun many = Flash(dir, image, ports);
    bool allOk = many.ExitCode == 0 && many.Ports.size() == static_cast<std::size_t>(ports);
    double worst = 0;
    for (const auto& port : many.Ports) {
      allOk &= port.AllEchoed;
      worst = std::max(worst, std::abs(port.Seconds / singleSeconds - 1));
    }
    ok &= Row("zelkaro-cli flash on " + std::to_string(ports) + " ports at once, each port vs one",
              Format("worst %+.2f %%, wall %.0f ms", 100 * worst, many.WallMs) + Echoes(many), "within 2 % of one port",
              singleOk && allOk && worst <= 0.02);
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
