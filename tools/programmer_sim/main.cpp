// zelkaro-programmer-sim: a simulated programmer on a new pseudo-terminal, for the demo and for
// tests of the real program. Prints the port's path as its first line on stdout.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "port_link.h"
#include "programmer_sim.h"
#include "sim_options.h"
#include "platform/unique_fd.h"
#include "zelkaro/version.h"

namespace {

constexpr const char* ProgramName = "zelkaro-programmer-sim";

// Must run before the simulator starts its thread, which inherits the mask; otherwise the
// signal could be delivered to that thread and kill the program without cleaning up.
UniqueFd StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) throw std::runtime_error("cannot block signals");
  UniqueFd fd(::signalfd(-1, &signals, SFD_CLOEXEC));
  if (!fd) throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
  return fd;
}

int Serve(const ProgramOptions& options) {
  const UniqueFd signals = StopSignals();
  ProgrammerSim sim(options.Sim);
  std::optional<PortLink> link;
  if (!options.LinkPath.empty()) link.emplace(options.LinkPath, sim.SlavePath());

  std::printf("%s\n", sim.SlavePath().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "%s: serving %s (%zu bytes, %u baud)\n", ProgramName, sim.SlavePath().c_str(),
               options.Sim.Size, options.Sim.Baud);

  pollfd fds[2] = {{signals.Get(), POLLIN, 0}, {sim.HangUpNotifyFd(), POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0)
    if (errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));

  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info{};
    const ssize_t got = ::read(signals.Get(), &info, sizeof info);
    std::fprintf(stderr, "%s: stopping on %s\n", ProgramName,
                 got == sizeof info ? ::strsignal(static_cast<int>(info.ssi_signo)) : "a signal");
  } else {
    const bool unplugged = options.Sim.UnplugAfter.has_value();
    std::fprintf(stderr, "%s: line %s after %llu programmed bytes\n", ProgramName, unplugged ? "unplugged" : "hung up",
                 static_cast<unsigned long long>(
                     unplugged ? *options.Sim.UnplugAfter : options.Sim.HangupAfter.value_or(0)));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ProgramOptions options;
  try {
    options = ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const OptionError& error) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", ProgramName, error.what(), ProgramName);
    return 2;
  }
  if (options.Help) {
    std::fputs(ProgramUsage().c_str(), stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("%s %s\n", ProgramName, ZelkaroVersion);
    return 0;
  }
  try {
    return Serve(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", ProgramName, error.what());
    return 1;
  }
}
