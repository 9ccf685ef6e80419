/*
 * Opens both ends of a new pseudo-terminal and returns them with the slave's path, the master
 * non-blocking and the slave already raw. The order matters: the slave can be opened only after
 * the grant and the unlock. A failing call ends in an exception that carries the text of errno.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("pseudo-terminal: " + what + ": " + std::strerror(errno));
}

}  // namespace

PseudoTerminal OpenRawPseudoTerminal() {
  PseudoTerminal pty;
  pty.Master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.Master) Fail("posix_openpt");
  if (::grantpt(pty.Master.Get()) != 0) Fail("grantpt");
  if (::unlockpt(pty.Master.Get()) != 0) Fail("unlockpt");
  char name[128] = {};
  if (::ptsname_r(pty.Master.Get(), name, sizeof name) != 0) Fail("ptsname_r");
  pty.SlavePath = name;

  const int flags = ::fcntl(pty.Master.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(pty.Master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) Fail("O_NONBLOCK on master");

  pty.Slave = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pty.Slave) Fail(std::string("open ") + name);
  // Raw from the start: with the default echo the programmer would read its own answers back
  // before the host has configured the port.
  termios raw{};
  if (::tcgetattr(pty.Slave.Get(), &raw) != 0) Fail("tcgetattr");
  ::cfmakeraw(&raw);
  // cfmakeraw leaves these two flags alone: CLOCAL ignores the modem control lines and CREAD turns
  // the receiver on.
  raw.c_cflag |= CLOCAL | CREAD;
  if (::tcsetattr(pty.Slave.Get(), TCSANOW, &raw) != 0) Fail("tcsetattr");
  return pty;
}
