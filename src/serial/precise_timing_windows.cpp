#include <windows.h>

#include <mmsystem.h>

#include <mutex>

#include "precise_timing.h"

namespace SerialLink {

namespace {

// Windows 8 and later; found at run time so that the programs still start on Vista and 7.
using SetProcessInformationCall = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);

SetProcessInformationCall SetProcessInformationFound() {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<SetProcessInformationCall>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "SetProcessInformation")));
}

// Opted out: the process keeps full speed and its timer resolution, visible or not. Back in:
// the system decides again. Systems that know no power throttling refuse both quietly.
void HoldOffPowerThrottling(bool holdOff) {
  static const SetProcessInformationCall setInformation = SetProcessInformationFound();
  if (setInformation == nullptr) return;
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = holdOff ? PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION : 0;
  state.StateMask = 0;
  setInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof state);
}

// The opt-out is the process's; several commands at once (tests) share it.
std::mutex throttlingMutex;
int commandsRunning = 0;

}  // namespace

PreciseTiming::PreciseTiming() {
  timeBeginPeriod(1);
  const std::lock_guard lock(throttlingMutex);
  if (commandsRunning++ == 0) HoldOffPowerThrottling(true);
}

PreciseTiming::~PreciseTiming() {
  {
    const std::lock_guard lock(throttlingMutex);
    if (--commandsRunning == 0) HoldOffPowerThrottling(false);
  }
  timeEndPeriod(1);
}

}  // namespace SerialLink
