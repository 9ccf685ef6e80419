#include "serial_link.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/perf_counter.h"
#include "device_permission.h"
#include "platform/win_serial.h"
#endif

#include <cstring>
#include <string_view>

#include "clock_sleep.h"
#include "com_port_name.h"
#include "system_message.h"

namespace SerialLink {

void* PortHandle = nullptr;
double MsPerTick = 0.000838;
std::int64_t ClockOrigin = 0;

namespace {

std::string LastOpenFailure;
OpenTimes LastOpen;
bool LineLost = false;
int ReadConstantMs = 10;

bool PortIsOpen() { return PortHandle != nullptr && PortHandle != INVALID_HANDLE_VALUE; }

// Calls on a port that never opened fail by design; on an open one a failure means the device
// is gone.
void NoteFailure() {
  if (PortIsOpen()) LineLost = true;
}

bool IsComName(std::string_view device) { return ComPortNumber(device).has_value(); }

// The system's reason in the words a user acts on.
std::string Reason(DWORD code, [[maybe_unused]] const std::string& device) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
#ifndef _WIN32
      if (const std::string lock = LockRefusal(); !lock.empty()) return "busy: " + lock;
#endif
      return "busy: held by another program";
    case ERROR_BUSY:
      return "busy: held by another program";
#ifdef _WIN32
    case ERROR_ACCESS_DENIED:  // how Windows refuses a port that is already open
      return "busy: held by another program";
#else
    case ERROR_ACCESS_DENIED: {
      const std::string why = PermissionReason(ReadPermissionFacts(DevicePathForPort(device.c_str())));
      return why.empty() ? "permission denied" : "permission denied: " + why;
    }
#endif
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:  // Linux: a serial device file without its hardware
      return "no such device";
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return "not a serial port";
    case ERROR_SUCCESS:  // a call failed without saying why
      return "the port's settings could not be applied";
    default:
      return SystemMessage(code);
  }
}

}  // namespace

bool PortOpen(const char* mode) {
  LastOpen = {ClockElapsedMs(), 0, 0};
  // The handle is not cleared here: the open below overwrites it.
  if (PortHandle != nullptr) CloseHandle(PortHandle);
  const std::string_view text(mode);
  const auto colon = text.rfind(':');
  std::string device(text.substr(0, colon));
  // Windows' parser takes "COMn:" in front of the settings and refuses any other device name.
  const std::string settings(IsComName(device) || colon == std::string_view::npos ? text : text.substr(colon + 1));
#ifdef _WIN32
  device = PortDevice(device);
#endif
  LineLost = false;

  // Stored untested: a failed open shows up as a failed SetCommState on the invalid handle.
  PortHandle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const bool deviceOpened = PortHandle != INVALID_HANDLE_VALUE;
  DWORD failure = deviceOpened ? ERROR_SUCCESS : GetLastError();  // before anything else can change it
  LastOpen.DeviceOpenedMs = ClockElapsedMs();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(PortHandle, &dcb);
  const bool parsed = BuildCommDCBA(settings.c_str(), &dcb) != FALSE;
  // Binary only: no flow control, no parity check, no byte replacement, DTR and RTS inactive.
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = 0;
  // Settings that did not parse are not applied: the port would run at whatever it had.
  const bool applied = parsed && SetCommState(PortHandle, &dcb) != FALSE;
  if (!applied && PortHandle != INVALID_HANDLE_VALUE) {
    if (parsed) failure = GetLastError();
    // Windows opens a file by a device's name too: given back at once, so that no write lands
    // in it (nor on a port whose settings did not take).
    CloseHandle(PortHandle);
    PortHandle = INVALID_HANDLE_VALUE;
  }
  PortSetTimeouts(10);
  LastOpen.SettingsAppliedMs = ClockElapsedMs();
  if (applied)
    LastOpenFailure.clear();
  else if (deviceOpened && !parsed)
    LastOpenFailure = "the line settings \"" + settings + "\" could not be read";
  else
    LastOpenFailure = Reason(failure, device);
  return applied;
}

std::string PortOpenFailure() { return LastOpenFailure; }

OpenTimes LastOpenTimes() { return LastOpen; }

std::string PortDevice(const std::string& name) {
#ifdef _WIN32
  // Windows knows the bare names only up to COM9; the device path opens every port.
  return IsComName(name) ? ComDevicePath(name) : name;
#else
  const std::string device = DevicePathForPort(name.c_str());
  return device.empty() ? name : device;
#endif
}

void PortSetTimeouts(int constantMs) {
  ReadConstantMs = constantMs;
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 1;
  timeouts.ReadTotalTimeoutMultiplier = 1;
  timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(constantMs);
  timeouts.WriteTotalTimeoutMultiplier = 10;
  timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(constantMs);
  SetCommTimeouts(PortHandle, &timeouts);
}

void PortClose() {
  CloseHandle(PortHandle);
  PortHandle = nullptr;
  LineLost = false;
}

void PortWriteByte(std::uint8_t b) {
  DWORD written = 0;
  // Without flow control a byte always goes; one the write time-out kept back means the same
  // as a failed write.
  if (!WriteFile(PortHandle, &b, 1, &written, nullptr) || written != 1) NoteFailure();
}

int PortReadByte() {
  std::uint8_t b = 0;
  DWORD read = 0;
  if (!ReadFile(PortHandle, &b, 1, &read, nullptr)) {
    NoteFailure();
    return -1;
  }
  return read == 1 ? b : -1;
}

int PortReadByteWithin(int ms) {
  const int restore = ReadConstantMs;
  // The read gives up after the constant plus one millisecond for the byte.
  PortSetTimeouts(ms > 1 ? ms - 1 : 0);
  const int b = PortReadByte();
  PortSetTimeouts(restore);
  return b;
}

bool PortLost() { return LineLost; }

int PortInputCount() {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(PortHandle, &errors, &status)) {
    NoteFailure();
    return 0;
  }
  return static_cast<int>(status.cbInQue);
}

void PortDiscardInput() { PurgeComm(PortHandle, PURGE_RXCLEAR); }

void ClockStart() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  MsPerTick = 1000.0 / static_cast<double>(frequency.QuadPart);
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  ClockOrigin = now.QuadPart;
}

double ClockElapsedMs() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart - ClockOrigin) * MsPerTick;
}

void ClockWaitMs(double ms) {
  const double end = ClockElapsedMs() + ms;
  while (ClockElapsedMs() < end) SleepUntilMs(end);
}

}  // namespace SerialLink
