/*
 * Waits on several wake sources at once and returns the caller's index of one that woke it, or -1.
 */
#include "wake_wait.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

int WaitForWake(const std::vector<WakeHandle>& sources, std::chrono::milliseconds timeout) {
  const auto ms = timeout.count() < 0 ? 0 : timeout.count();
#ifdef _WIN32
  std::vector<HANDLE> handles;
  // Skipped sources shift positions, so each kept handle records its own: with {none, h}, handle 0
  // maps back to 1.
  std::vector<int> indexOf;
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (sources[i] != NoWake) {
      handles.push_back(sources[i]);
      indexOf.push_back(static_cast<int>(i));
    }
  if (handles.empty()) {
    Sleep(static_cast<DWORD>(ms));
    return -1;
  }
  const DWORD result =
      WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, static_cast<DWORD>(ms));
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + handles.size()) return indexOf[result - WAIT_OBJECT_0];
  if (result == WAIT_FAILED) Sleep(static_cast<DWORD>(ms));  // a handle gone bad: wait out the time, not spin
  return -1;
#else
  std::vector<pollfd> fds;
  for (const WakeHandle fd : sources) fds.push_back({fd, POLLIN, 0});  // poll skips a negative fd
  // Failure returns -1 too, an interrupting signal included, so -1 does not prove that the time
  // has passed.
  if (::poll(fds.data(), fds.size(), static_cast<int>(ms)) <= 0) return -1;
  // Hang-ups and errors also set revents and count as a wake.
  for (std::size_t i = 0; i < fds.size(); ++i)
    if (fds[i].revents != 0) return static_cast<int>(i);
  return -1;
#endif
}
