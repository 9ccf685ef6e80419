// The handful of Windows serial-port calls the serial link is written against, provided on
// POSIX. Declarations are our own, shaped by what the serial link needs; behaviour follows the
// Windows calls closely enough that the link code reads the same on both systems.
#pragma once

#include <cstdint>
#include <string>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LPCSTR = const char*;
using HANDLE = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

// An open port is a small integer key into the platform's own table, never a pointer, so a
// stale or made-up handle can only miss the table.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;

inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

// Windows' member names and meanings, so the serial link sets each flag by name on both systems.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "Windows' DCB layout");

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout = 0;
  DWORD ReadTotalTimeoutMultiplier = 0;
  DWORD ReadTotalTimeoutConstant = 0;
  DWORD WriteTotalTimeoutMultiplier = 0;
  DWORD WriteTotalTimeoutConstant = 0;
};

inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// What ClearCommError reports of the queues.
struct COMSTAT {
  DWORD cbInQue;   // received, not yet read
  DWORD cbOutQue;  // written, not yet sent
};

// Windows' codes for the errno values the calls below can meet (see GetLastError).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
// Bit 29 marks a code of our own, as Windows reserves it for applications: the port named is the
// terminal this program runs in, which no Windows port can be.
inline constexpr DWORD ERROR_CONTROLLING_TERMINAL = 0x20000001u;

// Opens "COMn" (see DevicePathForPort) or a device path starting with '/'. Share mode 0 makes the
// open exclusive and takes the UUCP lock first (see uucp_lock.h): a port locked by another
// process is refused unopened. The process's own controlling terminal is refused. Returns INVALID_HANDLE_VALUE
// on failure.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// After CreateFileA failed with ERROR_SHARING_VIOLATION on this thread: the UUCP lock that
// refused it, "locked by process 1234 (/run/lock/LCK..ttyS1)"; empty when no lock did.
std::string LockRefusal();
// Gives the port back with the line settings it had when it was opened.
BOOL CloseHandle(HANDLE handle);

BOOL GetCommState(HANDLE handle, DCB* dcb);
// Parses a mode text such as "COM1:9600,N,8,1" into the DCB; fails on text it cannot parse.
BOOL BuildCommDCBA(LPCSTR mode, DCB* dcb);
BOOL SetCommState(HANDLE handle, const DCB* dcb);
BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts);
BOOL PurgeComm(HANDLE handle, DWORD flags);
// Line errors are never kept, so errors is always 0; status gets the queue lengths. Either may
// be null.
BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* status);

// A time-out is success with a short count; a hung-up line or an invalid handle is failure.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);

// The calling thread's last error as a Windows code, set by the calls above when they fail.
DWORD GetLastError();
void SetLastError(DWORD code);
// The system's own text for a code from GetLastError, as FormatMessage gives it on Windows.
std::string FormatSystemMessage(DWORD code);

// The device behind a port name "COMn" (n = 1…255, as Windows numbers them): ZELKARO_COMn when
// set and not empty, otherwise /dev/ttyS(n-1); a name starting with '/' is itself the device.
// Empty for any other name.
std::string DevicePathForPort(LPCSTR name);
