/*
 * Gives tests an environment variable, a temporary directory and a pseudo-terminal, each set up by
 * a constructor and undone by the matching destructor.
 */
#include "test_support.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  // The old value is copied before setenv can invalidate getenv's pointer; no value means the
  // variable was unset and is to be removed again.
  if (const char* old = std::getenv(name)) previous_ = old;
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (previous_)
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zelkaro-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only files or folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

PtyPeer::PtyPeer() {
  char name[256] = {};
  // Holding the slave open keeps the master from seeing a hang-up when the code under test closes
  // the port.
  if (::openpty(&master_, &slaveKeepAlive_, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  // Raw mode stops the terminal from echoing, translating or line-buffering the bytes.
  termios raw{};
  ::tcgetattr(slaveKeepAlive_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slaveKeepAlive_, TCSANOW, &raw);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slaveKeepAlive_, F_SETFD, FD_CLOEXEC);
  slavePath_ = name;
}

PtyPeer::~PtyPeer() { HangUp(); }

void PtyPeer::Send(std::uint8_t b) const {
  if (::write(master_, &b, 1) != 1) throw std::runtime_error("pty write failed");
}

std::vector<std::uint8_t> PtyPeer::Receive(int timeoutMs) const {
  std::vector<std::uint8_t> bytes;
  pollfd pfd{master_, POLLIN, 0};
  while (::poll(&pfd, 1, timeoutMs) > 0 && (pfd.revents & POLLIN)) {
    std::uint8_t buffer[256];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
    // Just the first poll waits; later rounds take what is already there.
    timeoutMs = 0;
  }
  return bytes;
}

void PtyPeer::HangUp() {
  if (slaveKeepAlive_ >= 0) ::close(slaveKeepAlive_);
  if (master_ >= 0) ::close(master_);
  // The -1 marks both as closed, so the destructor's call after an explicit HangUp() does nothing.
  slaveKeepAlive_ = master_ = -1;
}

