// The UUCP lock other serial programs honour (minicom, picocom, lockdev): /run/lock/LCK..NAME,
// holding the owner's PID as ten ASCII digits and a newline.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

// The lock's name for a device: its real name under /dev after links are followed ("ttyS1" for a
// by-id link to it), a '/' below /dev as '_' ("pts_3" for /dev/pts/3).
std::string UucpLockName(const std::string& device);

// The folder the locks live in: /run/lock; tests point it elsewhere.
void SetUucpLockFolder(const std::filesystem::path& folder);

// Whether a device takes the lock. A pseudo-terminal does not: its number is handed out again
// as soon as it is free, so a lock that a killed run left would name an unrelated terminal, and
// refuse it whenever that PID lives again. Its exclusive open still keeps other programs out.
bool TakesUucpLock(const std::string& device);
// The lock's own tests have only pseudo-terminals: they lock them too.
void SetUucpLocksPseudoTerminals(bool lock);

// One lock, held from a successful Take until the object ends.
class UucpLock {
 public:
  enum class Outcome {
    Taken,        // ours now
    Held,         // another live process holds it: the port must not be opened
    HeldHere,     // this process holds it already: its exclusive open refuses a second one
    Unavailable,  // no lock can be had (the folder is not there or not writable, a stale lock
                  // cannot be removed): go on without one
  };

  UucpLock() = default;
  ~UucpLock();
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  Outcome Take(const std::string& device);
  pid_t Holder() const { return holder_; }   // after Held: the process that holds it (0: unreadable)
  const std::filesystem::path& Path() const { return path_; }
  int Error() const { return error_; }        // after Unavailable: why, as errno

 private:
  std::filesystem::path path_;
  bool taken_ = false;
  pid_t holder_ = 0;
  int error_ = 0;
};
