/*
 * Holds a simulated programmer inside the test process and points COM2 at its pseudo-terminal
 * through an environment variable. Questions about chip, trace and progress go straight to that
 * simulator object. IsFree and Unplug work on the line itself.
 */
#include "sim_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include "serial/serial_link.h"
#include "test_support.h"

struct SimPort::Impl {
  // com2 is built from sim.SlavePath(), so sim must stay declared first. Destruction runs
  // backwards, which restores the variable before the simulator goes.
  explicit Impl(SimOptions options) : sim(std::move(options)), com2("ZELKARO_COM2", sim.SlavePath()) {}
  ProgrammerSim sim;
  ScopedEnv com2;
  const std::string mode = SerialLink::Com2Mode;
};

SimPort::SimPort(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
SimPort::~SimPort() = default;

const std::string& SimPort::Mode() const { return impl_->mode; }
std::string SimPort::Device() const { return "COM2"; }
std::vector<std::uint8_t> SimPort::Chip() const { return impl_->sim.Chip(); }
std::vector<TraceEntry> SimPort::Trace() const { return impl_->sim.Trace(); }

bool SimPort::WaitForCompletedRuns(int runs, std::chrono::milliseconds timeout) const {
  return impl_->sim.WaitForCompletedRuns(runs, timeout);
}

bool SimPort::WaitForReceived(std::size_t bytes, std::chrono::milliseconds timeout) const {
  return impl_->sim.WaitForReceived(bytes, timeout);
}

bool SimPort::IsFree() const {
  const int fd = ::open(impl_->sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  // The exclusive lock is refused while another open of the terminal holds one, even in this same
  // process. Closing fd drops it again.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

bool SimPort::Unplug() {
  impl_->sim.Unplug();
  pollfd gone{impl_->sim.HangUpNotifyFd(), POLLIN, 0};
  // Poll gives 0 after five seconds without a notice, which makes the result false.
  return ::poll(&gone, 1, 5000) == 1 && impl_->sim.HungUp();
}

std::string AbsentPortMode() { return "/nonexistent/zelkaro-port:9600,N,8,1"; }
