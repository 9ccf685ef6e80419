// The serial link: one port at a time, opened from a port mode text and used byte by byte
// with short fixed time-outs, and a millisecond clock with its waits.
#pragma once

#include <cstdint>
#include <string>

namespace SerialLink {

inline constexpr const char* Com1Mode = "COM1:9600,N,8,1";
inline constexpr const char* Com2Mode = "COM2:9600,N,8,1";

// The system's handle (a HANDLE on both systems): 0 when no port is open; after a failed open,
// whatever the open returned.
extern void* PortHandle;
extern double MsPerTick;
extern std::int64_t ClockOrigin;

// The device is the text before the last ':' ("COM3", "\\.\COM10", "/dev/ttyUSB0"), the line
// settings the text after it. True when the settings could be applied.
bool PortOpen(const char* mode);
// Why the last PortOpen failed, in plain words ("busy: held by another program"); empty after
// one that succeeded.
std::string PortOpenFailure();
// When the last PortOpen began, had the device open and had its settings applied, on the clock
// (ClockElapsedMs): for a verbose front end that times the two apart.
struct OpenTimes {
  double StartMs = 0;
  double DeviceOpenedMs = 0;
  double SettingsAppliedMs = 0;
};
OpenTimes LastOpenTimes();
// The device a port name stands for: "COM2" → "/dev/ttyS1" or what ZELKARO_COM2 names (on
// Windows "\\.\COM2", the path that opens every COMn); a device path as it is.
std::string PortDevice(const std::string& name);
void PortSetTimeouts(int constantMs);
void PortClose();
void PortWriteByte(std::uint8_t b);
// The received byte 0…255, or -1 when none came within the read time-out.
int PortReadByte();
// As PortReadByte, but listening for up to ms milliseconds (whole milliseconds, at least 1):
// for an answer that is late, not lost. The read time-out stays as it was.
int PortReadByteWithin(int ms);
// True once a write or read on the open port failed or a write took no byte: the device went
// away (a pulled cable, a hung-up line). Cleared by PortOpen and PortClose; never set by the
// calls on a port that did not open, which fail quietly.
bool PortLost();
// Bytes received but not yet read; 0 without a port.
int PortInputCount();
// Drops bytes that arrived but were not read, so a late answer cannot pass for the next one.
void PortDiscardInput();

// Holds the port for one user action: opened on construction, closed on every way out.
class PortSession {
 public:
  explicit PortSession(const char* mode) : Opened(PortOpen(mode)) {}
  ~PortSession() { PortClose(); }
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

  const bool Opened;
};

void ClockStart();
double ClockElapsedMs();
// Returns once ms have passed on the counter, never earlier. It sleeps rather than spins: as
// exact as the thread's timers are (PreciseTiming makes them so while a command runs), without
// holding a core.
void ClockWaitMs(double ms);

}  // namespace SerialLink
