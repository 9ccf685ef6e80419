// Arbitrary text as a port mode ("COM1:9600,N,8,1"). A mode BuildCommDCBA accepts must fill the
// DCB with settings SetCommState can apply; one it refuses must leave the DCB as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/win_serial.h"

namespace {

constexpr DWORD SupportedBauds[] = {110,   300,   600,    1200,   2400,   4800,   9600,
                                    19200, 38400, 57600, 115200, 230400, 460800, 921600};

[[noreturn]] void Fail(const char* what, const char* mode) {
  std::fprintf(stderr, "mode_text_fuzz: %s: \"%s\"\n", what, mode);
  std::abort();  // libFuzzer reports it as a crash and saves the input
}

// Values no parse produces, so that any write to a refused mode's DCB shows.
DCB Sentinel() {
  DCB dcb{};
  dcb.DCBlength = 0xA5A5A5A5u;
  dcb.BaudRate = 0x5A5A5A5Au;
  dcb.fBinary = 0;
  dcb.fParity = 1;
  dcb.fOutxCtsFlow = 1;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fDsrSensitivity = 1;
  dcb.fTXContinueOnXoff = 0;
  dcb.fOutX = 1;
  dcb.fInX = 0;
  dcb.fErrorChar = 1;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  dcb.fAbortOnError = 1;
  dcb.ByteSize = 0xEE;
  dcb.Parity = 0xDD;
  dcb.StopBits = 0xCC;
  return dcb;
}

bool SameFlags(const DCB& a, const DCB& b) {
  return a.fBinary == b.fBinary && a.fParity == b.fParity && a.fOutxCtsFlow == b.fOutxCtsFlow &&
         a.fOutxDsrFlow == b.fOutxDsrFlow && a.fDtrControl == b.fDtrControl && a.fDsrSensitivity == b.fDsrSensitivity &&
         a.fTXContinueOnXoff == b.fTXContinueOnXoff && a.fOutX == b.fOutX && a.fInX == b.fInX &&
         a.fErrorChar == b.fErrorChar && a.fNull == b.fNull && a.fRtsControl == b.fRtsControl &&
         a.fAbortOnError == b.fAbortOnError;
}

bool SameDcb(const DCB& a, const DCB& b) {
  return a.DCBlength == b.DCBlength && a.BaudRate == b.BaudRate && SameFlags(a, b) && a.ByteSize == b.ByteSize &&
         a.Parity == b.Parity && a.StopBits == b.StopBits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A heap copy of exactly the text and its NUL, so a read past the end is caught, not absorbed
  // by a string's spare room. An embedded NUL simply ends the text early, as it would in C.
  std::vector<char> mode(size + 1, '\0');
  std::copy(data, data + size, mode.begin());

  DCB dcb = Sentinel();
  const BOOL accepted = BuildCommDCBA(mode.data(), &dcb);
  if (accepted != TRUE && accepted != FALSE) Fail("returned neither TRUE nor FALSE", mode.data());
  if (!accepted) {
    if (!SameDcb(dcb, Sentinel())) Fail("refused the mode but changed the DCB", mode.data());
    return 0;
  }
  if (std::find(std::begin(SupportedBauds), std::end(SupportedBauds), dcb.BaudRate) == std::end(SupportedBauds))
    Fail("accepted an unsupported baud rate", mode.data());
  if (dcb.Parity != NOPARITY && dcb.Parity != EVENPARITY && dcb.Parity != ODDPARITY)
    Fail("accepted a parity other than N, E or O", mode.data());
  if (dcb.ByteSize != 7 && dcb.ByteSize != 8) Fail("accepted a data size other than 7 or 8 bits", mode.data());
  if (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS) Fail("accepted stop bits other than 1 or 2", mode.data());
  const DCB before = Sentinel();
  if (dcb.fBinary != before.fBinary || dcb.fParity != before.fParity || dcb.fNull != before.fNull ||
      dcb.fErrorChar != before.fErrorChar || dcb.fAbortOnError != before.fAbortOnError || dcb.DCBlength != before.DCBlength)
    Fail("changed a member the mode text does not name", mode.data());
  return 0;
}
