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

#include "system_message.h"

namespace SerialLink {

void* PortHandle = nullptr;
double MsPerTick = 0.000838;
std::int64_t ClockOrigin = 0;

namespace {

std::string LastOpenFailure;

bool IsComName(std::string_view device) {
  if (device.size() < 4 || device.substr(0, 3) != "COM") return false;
  return device.find_first_not_of("0123456789", 3) == std::string_view::npos;
}

// The system's reason in the words a user acts on.
std::string Reason(DWORD code, [[maybe_unused]] const std::string& device) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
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
  // The handle is not cleared here: the open below overwrites it.
  if (PortHandle != nullptr) CloseHandle(PortHandle);
  const std::string_view text(mode);
  const auto colon = text.rfind(':');
  const std::string device(text.substr(0, colon));
  // Windows' parser takes "COMn:" in front of the settings and refuses any other device name.
  const std::string settings(IsComName(device) || colon == std::string_view::npos ? text : text.substr(colon + 1));

  // Stored untested: a failed open shows up as a failed SetCommState on the invalid handle.
  PortHandle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD failure = PortHandle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(PortHandle, &dcb);
  BuildCommDCBA(settings.c_str(), &dcb);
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
  const bool applied = SetCommState(PortHandle, &dcb) != FALSE;
  if (!applied && PortHandle != INVALID_HANDLE_VALUE) {
    failure = GetLastError();
    // Windows opens a file by a device's name too: given back at once, so that no write lands
    // in it (nor on a port whose settings did not take).
    CloseHandle(PortHandle);
    PortHandle = INVALID_HANDLE_VALUE;
  }
  PortSetTimeouts(10);
  LastOpenFailure = applied ? std::string() : Reason(failure, device);
  return applied;
}

std::string PortOpenFailure() { return LastOpenFailure; }

void PortSetTimeouts(int constantMs) {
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
}

void PortWriteByte(std::uint8_t b) {
  DWORD written = 0;
  WriteFile(PortHandle, &b, 1, &written, nullptr);
}

int PortReadByte() {
  std::uint8_t b = 0;
  DWORD read = 0;
  if (ReadFile(PortHandle, &b, 1, &read, nullptr) && read == 1) return b;
  return -1;
}

int PortInputCount() {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(PortHandle, &errors, &status)) return 0;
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
  const double start = ClockElapsedMs();
  while (ClockElapsedMs() < start + ms) {
  }
}

}  // namespace SerialLink
