// zelkaro-cli flash -vv of a whole 5001-byte image at 9600 baud into a stderr nobody reads (a
// pipe already full, as a terminal paused with Ctrl-S is), against the same flash without -v:
// the verbose lines wait in their buffer, and the upload keeps its pace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

// The command's own seconds, as its JSON says; 0 when it did not end ok.
double FlashSeconds(const TempDir& dir, const fs::path& image, const std::vector<std::string>& more,
                    const fs::path& errFile) {
  const fs::path link = dir.Path() / "com";
  SimProcess sim(link, {"--baud", "9600"});
  std::vector<std::string> args{"flash", image.string(), "--json", "--port", link.string()};
  args.insert(args.end(), more.begin(), more.end());
  CliLaunch launch{args, {}};
  launch.ErrFile = errFile;
  const CliRun run = CliProcess(launch).Finish(std::chrono::seconds(300));
  const auto at = run.Out.find("\"seconds\":");
  if (run.ExitCode != 0 || at == std::string::npos) return 0;
  return std::strtod(run.Out.c_str() + at + 10, nullptr);
}

}  // namespace

int main() {
  TempDir dir;
  const fs::path image = dir.Write("image.bin", hex_producers::SeededBinary(ImageSize, 5001));
  const double plain = FlashSeconds(dir, image, {}, "/dev/null");

  const fs::path fifo = dir.Path() / "stderr";
  if (::mkfifo(fifo.c_str(), 0600) != 0) return EXIT_FAILURE;
  const UniqueFd unread(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  {
    const UniqueFd filling(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    while (::write(filling.Get(), "x", 1) == 1) {
    }
  }
  const double stalled = FlashSeconds(dir, image, {"-vv"}, fifo);

  bool ok = Row("zelkaro-cli flash 5001-byte bin at 9600, no -v", Format("%.0f ms = %.4f x floor", plain * 1000, plain * 1000 / FloorMs),
                "<= 1.03 x 40855 ms", plain > 0 && plain * 1000 / FloorMs <= 1.03);
  ok &= Row("the same with -vv into a full stderr nobody reads",
            Format("%.0f ms = %.4f x no -v", stalled * 1000, plain > 0 ? stalled / plain : 0), "<= 1.01 x no -v",
            plain > 0 && stalled > 0 && stalled / plain <= 1.01);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
