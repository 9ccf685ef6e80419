#include <gtest/gtest.h>

#include "platform/win_serial.h"

namespace {

struct ModeCase {
  const char* text;
  bool ok;
  DWORD baud;
  BYTE parity;
  BYTE dataBits;
  BYTE stopBits;
};

TEST(BuildCommDCBA, ParsesModeTextsAndRefusesWhatItCannotRead) {
  const ModeCase cases[] = {
      {"COM1:9600,N,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT},
      {"COM2:9600,N,8,1", true, 9600, NOPARITY, 8, ONESTOPBIT},
      {"COM1: 19200, e, 7, 2", true, 19200, EVENPARITY, 7, TWOSTOPBITS},
      {"115200,O,8,1", true, 115200, ODDPARITY, 8, ONESTOPBIT},
      {"COM9:1200,n,8,2", true, 1200, NOPARITY, 8, TWOSTOPBITS},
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
    dcb.BaudRate = 4321;
    const BOOL result = BuildCommDCBA(c.text, &dcb);
    EXPECT_EQ(result != FALSE, c.ok);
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

TEST(InvalidHandles, EveryCallFailsQuietly) {
  for (HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x7777)}) {
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    std::uint8_t b = 0;
    DWORD n = 99;
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_FALSE(SetCommState(h, &dcb));
    EXPECT_FALSE(SetCommTimeouts(h, &timeouts));
    EXPECT_FALSE(PurgeComm(h, PURGE_RXCLEAR));
    EXPECT_FALSE(ReadFile(h, &b, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_FALSE(WriteFile(h, &b, 1, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(CloseHandle(h));
  }
}

}  // namespace
