#include "last_error.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// An errno Windows has no code for travels inside one of our own (bit 29), so its message is
// still the system's own.
constexpr DWORD ErrnoCodeBase = 0x20010000u;

constexpr std::pair<int, DWORD> ErrnoCodes[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},
    {ENAMETOOLONG, ERROR_PATH_NOT_FOUND},
    {ENXIO, ERROR_DEVICE_NOT_CONNECTED},
    {ENODEV, ERROR_DEVICE_NOT_CONNECTED},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_ACCESS_DENIED},
    {EBUSY, ERROR_BUSY},
    {EWOULDBLOCK, ERROR_SHARING_VIOLATION},  // flock: another open holds the lock
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENOTTY, ERROR_INVALID_FUNCTION},  // not a terminal: the serial calls do not apply
    {EIO, ERROR_GEN_FAILURE},
};

}  // namespace

void SetLastErrorFromErrno(int error) {
  lastError = ErrnoCodeBase + static_cast<DWORD>(error & 0xFFFF);
  for (const auto& [number, code] : ErrnoCodes)
    if (number == error) lastError = code;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD code) { lastError = code; }

std::string FormatSystemMessage(DWORD code) {
  if (code == ERROR_CONTROLLING_TERMINAL) return "the terminal the program runs in, not a port";
  if (code > ErrnoCodeBase && code <= ErrnoCodeBase + 0xFFFF) return std::strerror(static_cast<int>(code - ErrnoCodeBase));
  for (const auto& [number, mapped] : ErrnoCodes)
    if (mapped == code) return std::strerror(number);
  return "error " + std::to_string(code);
}
