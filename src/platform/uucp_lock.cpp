#include "uucp_lock.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::mutex folderMutex;
std::filesystem::path lockFolder = "/run/lock";
std::set<std::filesystem::path> heldHere;  // the locks this process holds; guarded by folderMutex

bool HeldHere(const std::filesystem::path& path) {
  std::lock_guard lock(folderMutex);
  return heldHere.count(path) != 0;
}

void NoteHeld(const std::filesystem::path& path, bool held) {
  std::lock_guard lock(folderMutex);
  if (held)
    heldHere.insert(path);
  else
    heldHere.erase(path);
}

std::atomic<bool> lockPseudoTerminals{false};

std::filesystem::path LockFolder() {
  std::lock_guard lock(folderMutex);
  return lockFolder;
}

// The PID a lock file holds: ten ASCII digits (space-padded) and a newline; 0 when it holds no
// such number.
pid_t ReadHolder(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string text;
  if (!std::getline(file, text)) return 0;
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return 0;
  long pid = 0;
  const auto [end, error] = std::from_chars(text.data() + first, text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

// Alive, or not ours to signal: only ESRCH says the process is gone.
bool ProcessExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

// A file in the lock folder with our PID in it, to be linked to the lock's name: the lock then
// appears whole or not at all.
bool WriteCandidate(const std::filesystem::path& candidate, int* error) {
  const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
  const bool written = ::write(fd, text, static_cast<std::size_t>(length)) == length;
  *error = written ? 0 : errno;
  ::close(fd);
  if (!written) ::unlink(candidate.c_str());
  return written;
}

}  // namespace

std::string UucpLockName(const std::string& device) {
  std::error_code error;
  std::filesystem::path real = std::filesystem::canonical(device, error);
  if (error) real = device;
  const std::string text = real.string();
  if (!text.starts_with("/dev/")) return real.filename().string();
  std::string name = text.substr(5);
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

void SetUucpLockFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(folderMutex);
  lockFolder = folder;
}

UucpLock::~UucpLock() {
  if (!taken_) return;
  // Only our own: a lock that is no longer ours was taken over from a stale one.
  if (ReadHolder(path_) == ::getpid()) ::unlink(path_.c_str());
  NoteHeld(path_, false);
}

UucpLock::Outcome UucpLock::Take(const std::string& device) {
  static std::atomic<unsigned> candidates{0};
  const std::filesystem::path folder = LockFolder();
  path_ = folder / ("LCK.." + UucpLockName(device));
  const std::filesystem::path candidate =
      folder / ("LTMP.zelkaro." + std::to_string(::getpid()) + "." + std::to_string(candidates++));
  // A stale lock is removed and the lock tried again; twice is enough unless someone races us.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!WriteCandidate(candidate, &error_)) return Outcome::Unavailable;
    const int linked = ::link(candidate.c_str(), path_.c_str());
    const int linkError = errno;
    ::unlink(candidate.c_str());
    if (linked == 0) {
      taken_ = true;
      NoteHeld(path_, true);
      return Outcome::Taken;
    }
    if (linkError != EEXIST) {
      error_ = linkError;
      return Outcome::Unavailable;
    }
    holder_ = ReadHolder(path_);
    // Our own PID: this process holds the port already, or the lock is a stale one whose PID
    // came round to us.
    if (holder_ == ::getpid() && HeldHere(path_)) return Outcome::HeldHere;
    if (holder_ == 0 || (holder_ != ::getpid() && ProcessExists(holder_))) return Outcome::Held;
    // Its process is gone, so nobody holds the port. One we cannot remove (another user's, in a
    // sticky folder) leaves us without a lock of our own.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
      error_ = errno;
      return Outcome::Unavailable;
    }
  }
  return Outcome::Held;
}

bool TakesUucpLock(const std::string& device) {
  struct stat status {};
  if (::stat(device.c_str(), &status) != 0 || !S_ISCHR(status.st_mode)) return true;
  // Unix98 pseudo-terminal slaves: majors 136 to 143.
  const bool pseudoTerminal = major(status.st_rdev) >= 136 && major(status.st_rdev) <= 143;
  return !pseudoTerminal || lockPseudoTerminals.load();
}

void SetUucpLocksPseudoTerminals(bool lock) { lockPseudoTerminals.store(lock); }
