// zelkaro-cli flash of a whole 5001-byte image against the simulator at 9600 baud, as a ratio to
// the protocol's floor, on one port and on two and four at once (one worker process each); and
// eight at once, and then many (256 unless the first argument says otherwise), with zelkaro-cli
// held to two cores, the simulators on the others, with the CPU its processes take per port.
// Usage: cli_bench [PORTS]   (given, only the runs held to two cores: one port, then PORTS)
#include <sched.h>
#include <sys/resource.h>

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

constexpr double FloorMs = FlashFloorMs(ImageSize);

struct PortRun {
  double Seconds = 0;  // the command's own time, as its JSON says
  bool AllEchoed = false;
};

struct FlashRun {
  double WallMs = 0;
  double CpuSeconds = 0;  // zelkaro-cli and its workers, user and system
  std::vector<PortRun> Ports;
  int ExitCode = -1;
};

double ChildrenCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<PortRun> FromJson(const std::string& out) {
  std::vector<PortRun> ports;
  for (std::size_t at = 0; (at = out.find("\"seconds\":", at)) != std::string::npos; ++at) {
    const auto line = out.rfind('\n', at);
    const bool ok = out.find("\"outcome\":\"ok\"", line == std::string::npos ? 0 : line) < at;
    ports.push_back({std::strtod(out.c_str() + at + 10, nullptr), ok});
  }
  return ports;
}

// cliCpus: the cores zelkaro-cli and its workers are held to ("0,1"); empty for any.
FlashRun Flash(const TempDir& dir, const fs::path& image, int portCount, const std::string& cliCpus = "") {
  std::vector<std::unique_ptr<SimProcess>> sims;
  std::vector<std::string> args{"flash", image.string(), "--json"};
  std::vector<std::string> env;
  for (int n = 1; n <= portCount; ++n) {
    const fs::path link = dir.Path() / ("com" + std::to_string(n));
    sims.push_back(std::make_unique<SimProcess>(link, std::vector<std::string>{"--baud", "9600"}));
    args.insert(args.end(), {"--port", link.string()});  // COMn names stop at COM255
  }
  std::vector<std::string> prefix;
  if (!cliCpus.empty()) prefix = {"taskset", "-c", cliCpus};
  const double cpuBefore = ChildrenCpuSeconds();
  const auto start = Clock::now();
  CliProcess cli({args, env, false, {}, prefix});
  const CliRun run = cli.Finish(std::chrono::seconds(300));
  FlashRun result;
  result.WallMs = MsSince(start);
  result.CpuSeconds = ChildrenCpuSeconds() - cpuBefore;  // the simulators still run: not counted
  result.ExitCode = run.ExitCode;
  result.Ports = FromJson(run.Out);
  // What went wrong, for reading beside the table.
  for (std::size_t at = 0, end; (end = run.Out.find('\n', at)) != std::string::npos; at = end + 1)
    if (run.Out.substr(at, end - at).find("\"outcome\":\"ok\"") == std::string::npos)
      std::fprintf(stderr, "%s\n", run.Out.substr(at, end - at).c_str());
  return result;
}

// A run with a byte that did not echo back (a busy machine can make an answer miss the read
// time-out) does not count; the row says so.
std::string Echoes(const FlashRun& run) {
  if (run.ExitCode == 0) return "";
  return ", exit " + std::to_string(run.ExitCode);
}

}  // namespace

int main(int argc, char** argv) {
  TempDir dir;
  const fs::path image = dir.Write("image.bin", hex_producers::SeededBinary(ImageSize, 5001));
  bool ok = true;

  const bool onlyHeld = argc > 1;
  if (!onlyHeld) {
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
  }

  // Eight ports, zelkaro-cli on two cores, the simulators and this program on the others.
  cpu_set_t others;
  CPU_ZERO(&others);
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  for (long c = 2; c < cores; ++c) CPU_SET(c, &others);
  if (cores < 4 || ::sched_setaffinity(0, sizeof others, &others) != 0) {
    ok &= Row("zelkaro-cli flash on 8 ports, held to 2 cores", "needs 4 cores or more", "", false);
    return EXIT_FAILURE;
  }
  const int many = argc > 1 ? std::atoi(argv[1]) : 256;
  // Per port zelkaro-cli holds two pipes to its worker, and this program one to its simulator:
  // past about 500 ports more than the usual 1024. Raising the hard limit takes root.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t needed = static_cast<rlim_t>(many) * 3 + 64;
  if (files.rlim_max < needed) files.rlim_max = needed;
  files.rlim_cur = files.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  const FlashRun alone = Flash(dir, image, 1, "0,1");
  const bool aloneOk = alone.ExitCode == 0 && alone.Ports.size() == 1 && alone.Ports[0].AllEchoed;
  for (const int count : onlyHeld ? std::vector<int>{many} : std::vector<int>{8, many}) {
    const std::string n = std::to_string(count);
    const FlashRun run = Flash(dir, image, count, "0,1");
    bool runOk = run.ExitCode == 0 && run.Ports.size() == static_cast<std::size_t>(count);
    double worst = 0;
    double longest = 0;
    std::size_t falseFailures = 0;
    std::vector<double> ratios;
    for (const auto& port : run.Ports) {
      falseFailures += port.AllEchoed ? 0 : 1;
      longest = std::max(longest, port.Seconds);
      if (aloneOk) ratios.push_back(port.Seconds / alone.Ports[0].Seconds);
      if (aloneOk) worst = std::max(worst, ratios.back());
    }
    runOk &= falseFailures == 0;
    ok &= Row("zelkaro-cli flash on " + n + " ports, held to 2 cores, no false failure",
              Format("%.0f of %.0f ports failed", static_cast<double>(falseFailures), count) + Echoes(run), "0",
              falseFailures == 0 && run.Ports.size() == static_cast<std::size_t>(count));
    const double target = count > 8 ? 1.05 : 1.03;
    ok &= Row("zelkaro-cli flash on " + n + " ports, held to 2 cores, worst port / one",
              Format("%.4f (median %.4f)", worst, ratios.empty() ? 0 : Summarize(ratios).median) +
                  Format(", wall %.0f ms", run.WallMs),
              Format("<= %.2f", target),
              aloneOk && runOk && worst <= target);
    const double perPort = longest > 0 ? run.CpuSeconds / count / longest : 1;
    ok &= Row("zelkaro-cli CPU per port during " + n + " uploads, held to 2 cores",
              Format("%.2f %% of a core (%.0f CPU-s)", 100 * perPort, run.CpuSeconds), "<= 1 % of a core",
              runOk && perPort <= 0.01);
  }
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
