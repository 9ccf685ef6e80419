/*
 * Checks the serial calls of platform/win_serial.h: how BuildCommDCBA turns a mode text into DCB
 * fields, and what the calls do with handles that stand for no open port. The parser tests fill a
 * DCB before the call, so that a field the parser wrote can be told from one it left. No port is
 * opened, so the tests need no device.
 */
#include <gtest/gtest.h>

#include "platform/win_serial.h"

namespace {

// The four values after ok are compared only when ok is true; the rows to be refused carry zeros
// there as filler.
struct ModeCase {
  const char* text;
  bool ok;
  DWORD baud;
  BYTE parity;
  BYTE dataBits;
  BYTE stopBits;
};

TEST(BuildCommDCBA, ParsesModeTextsAndRefusesWhatItCannotRead) {
  // The accepted rows vary the device prefix (one has none), the spaces after separators and the
  // case of the parity letter. Many refused rows miss the accepted form by one thing: 96OO has
  // letters for zeros, 9601 is a number but no accepted rate, and the twenty-digit rate does not
  // fit a DWORD.
  const ModeCase cases[] = {
      {"COM1:9600,N,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT},
      {"COM2:9600,N,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT},
      {"COM1: 19200, e, 7, 2", true, 19200, EVENPARITY, 7, TWOSTOPBITS},
      {"115200,O,8,1", true, 115200, ODDPARITY, 8, ONESTOPBIT},
      {"COM9:1200,n,8,2", true, 1200, NOPARITY, 8, TWOSTOPBITS},
      {"COM10:9600,N,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT},
      // Windows' parser takes no other device in front of the settings; the serial link hands it
      // only the settings of such a mode text.
      {"\\\\.\\COM10:9600,N,8,1", false, 0, 0, 0, 0},
      {"/dev/ttyUSB0:9600,N,8,1", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"COM1:", false, 0, 0, 0, 0},
      {"COM1:9600", false, 0, 0, 0, 0},
      {"COM1:9600,N,8", false, 0, 0, 0, 0},
      {"COM1:9600,N,8,1,1", false, 0, 0, 0, 0},
      {"COM1:9601,N,8,1", false, 0, 0, 0, 0},
      {"COM1:96OO,N,8,1", false, 0, 0, 0, 0},
      {"COM1:9600,X,8,1", false, 0, 0, 0, 0},
      {"COM1:9600,NN,8,1", false, 0, 0, 0, 0},
      {"COM1:9600,N,9,1", false, 0, 0, 0, 0},
      {"COM1:9600,N,8,3", false, 0, 0, 0, 0},
      {"COM1:-9600,N,8,1", false, 0, 0, 0, 0},
      {"LPT1:9600,N,8,1", false, 0, 0, 0, 0},
      {"COM1:99999999999999999999,N,8,1", false, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DCB dcb{};
    // No row expects this rate, so a refused text that still wrote BaudRate would be noticed.
    dcb.BaudRate = 4321;
    // The last error outlives a call, so without this a row that succeeds could still see the
    // error of the row before.
    SetLastError(ERROR_SUCCESS);
    const BOOL result = BuildCommDCBA(c.text, &dcb);
    EXPECT_EQ(result != FALSE, c.ok);
    EXPECT_EQ(GetLastError(), c.ok ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    if (c.ok) {
      EXPECT_EQ(dcb.BaudRate, c.baud);
      EXPECT_EQ(dcb.Parity, c.parity);
      EXPECT_EQ(dcb.ByteSize, c.dataBits);
      EXPECT_EQ(dcb.StopBits, c.stopBits);
    } else {
      EXPECT_EQ(dcb.BaudRate, 4321u) << "a refused text leaves the settings alone";
    }
  }
}

// As Windows does for a text of this form: flow control off, DTR and RTS on; fBinary untouched.
TEST(BuildCommDCBA, SetsTheLinesAsWindowsDoesAndLeavesTheOtherFlags) {
  DCB dcb{};
  dcb.fOutX = dcb.fInX = dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = 1;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  // This flag set and fBinary left at 0 would expose a parser that clears or refills the whole
  // DCB.
  dcb.fNull = 1;
  ASSERT_TRUE(BuildCommDCBA("COM1:9600,N,8,1", &dcb));
  EXPECT_EQ(dcb.fOutX | dcb.fInX | dcb.fOutxCtsFlow | dcb.fOutxDsrFlow, 0u);
  EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
  EXPECT_EQ(dcb.fNull, 1u);
  EXPECT_EQ(dcb.fBinary, 0u);
}

TEST(InvalidHandles, EveryCallFailsQuietly) {
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x7777)}) {
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    std::uint8_t b = 0;
    // A non-zero start shows that the failing read itself set the count to 0; it is set again
    // before the write for the same reason.
    DWORD n = 99;
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_FALSE(SetCommState(h, &dcb));
    EXPECT_FALSE(SetCommTimeouts(h, &timeouts));
    EXPECT_FALSE(PurgeComm(h, PURGE_RXCLEAR));
    DWORD errors = 99;
    COMSTAT status{};
    EXPECT_FALSE(ClearCommError(h, &errors, &status));
    EXPECT_FALSE(ReadFile(h, &b, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_FALSE(WriteFile(h, &b, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    // INVALID_HANDLE_VALUE is Windows' pseudo-handle of the process itself, whose close does nothing.
    EXPECT_EQ(CloseHandle(h) != FALSE, h == INVALID_HANDLE_VALUE);
  }
}

}  // namespace
