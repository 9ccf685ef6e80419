#include "serial_link.h"

#include <cstring>
#include <string>

namespace SerialLink {

HANDLE PortHandle = nullptr;
double MsPerTick = 0.000838;
std::int64_t ClockOrigin = 0;

bool PortOpen(const char* mode) {
  // The handle is not cleared here: the open below overwrites it.
  if (PortHandle != nullptr) CloseHandle(PortHandle);
  const std::string device(mode, ::strnlen(mode, 4));
  // Stored untested: a failed open shows up as a failed SetCommState on the invalid handle.
  PortHandle = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DCB dcb{};
  GetCommState(PortHandle, &dcb);
  BuildCommDCBA(mode, &dcb);
  // Binary only: no flow control, no parity check, no byte replacement, DTR and RTS inactive.
  dcb.Flags = DCB_fBinary;
  const bool applied = SetCommState(PortHandle, &dcb) != FALSE;
  PortSetTimeouts(10);
  return applied;
}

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

void PortDiscardInput() { PurgeComm(PortHandle, PURGE_RXCLEAR); }

int PortInputCount() {
  COMSTAT stat{};
  if (!ClearCommError(PortHandle, nullptr, &stat)) return 0;
  return static_cast<int>(stat.cbInQue);
}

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
