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

// DCB flag word bits.
inline constexpr DWORD DCB_fBinary = 1u << 0;
inline constexpr DWORD DCB_fParity = 1u << 1;
inline constexpr DWORD DCB_fOutxCtsFlow = 1u << 2;
inline constexpr DWORD DCB_fOutxDsrFlow = 1u << 3;
inline constexpr DWORD DCB_fDtrControlShift = 4;  // two bits
inline constexpr DWORD DCB_fDsrSensitivity = 1u << 6;
inline constexpr DWORD DCB_fTXContinueOnXoff = 1u << 7;
inline constexpr DWORD DCB_fOutX = 1u << 8;
inline constexpr DWORD DCB_fInX = 1u << 9;
inline constexpr DWORD DCB_fErrorChar = 1u << 10;
inline constexpr DWORD DCB_fNull = 1u << 11;
inline constexpr DWORD DCB_fRtsControlShift = 12;  // two bits
inline constexpr DWORD DCB_fAbortOnError = 1u << 14;

inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE TWOSTOPBITS = 2;

struct DCB {
  DWORD DCBlength = sizeof(DCB);
  DWORD BaudRate = 0;
  DWORD Flags = 0;  // the fBinary … fAbortOnError bits above
  BYTE ByteSize = 8;
  BYTE Parity = NOPARITY;
  BYTE StopBits = ONESTOPBIT;
};

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout = 0;
  DWORD ReadTotalTimeoutMultiplier = 0;
  DWORD ReadTotalTimeoutConstant = 0;
  DWORD WriteTotalTimeoutMultiplier = 0;
  DWORD WriteTotalTimeoutConstant = 0;
};

// The part of a port's status the serial link reads: bytes received and not yet read.
struct COMSTAT {
  DWORD cbInQue = 0;
  DWORD cbOutQue = 0;
};

inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// Opens "COM1" or "COM2" (see DevicePathForPort); share mode 0 makes the open exclusive.
// Returns INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);

BOOL GetCommState(HANDLE handle, DCB* dcb);
// Parses a mode text such as "COM1:9600,N,8,1" into the DCB; fails on text it cannot parse.
BOOL BuildCommDCBA(LPCSTR mode, DCB* dcb);
BOOL SetCommState(HANDLE handle, const DCB* dcb);
BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts);
BOOL PurgeComm(HANDLE handle, DWORD flags);
// Reports (and would clear) line errors; errors and stat may each be null.
BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* stat);

// A time-out is success with a short count; a hung-up line or an invalid handle is failure.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, void* overlapped);

// The device behind a port name "COMn" (n = 1…9): ZELKARO_COMn when set and not empty, otherwise
// /dev/ttyS(n-1). Empty for any other name.
std::string DevicePathForPort(LPCSTR name);
