#include "win_serial.h"

#include "last_error.h"
#include "rx_trigger.h"
#include "serial/com_port_name.h"
#include "uucp_lock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Port {
  int fd = -1;
  bool exclusive = false;
  // Given back when the last copy goes, after the descriptor is closed.
  std::shared_ptr<UucpLock> lock;
  std::shared_ptr<RxTrigger> trigger;  // a 16550's receive trigger, at 1 byte while we hold it
  COMMTIMEOUTS timeouts{};
  std::optional<termios> original;  // the line settings the port had before we opened it
  // What SetCommState was last told for the modem lines, as Windows reports it back; a
  // pseudo-terminal has no lines to read it from.
  DWORD dtrControl = DTR_CONTROL_ENABLE;
  DWORD rtsControl = RTS_CONTROL_ENABLE;
};

// Handles are keys into this table. Keys are never reused, so a stale handle stays invalid.
std::mutex tableMutex;
std::map<std::uintptr_t, Port> ports;
std::uintptr_t nextKey = 1;

std::optional<Port> Find(HANDLE handle) {
  std::lock_guard lock(tableMutex);
  const auto it = ports.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == ports.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return it->second;
}

BOOL FailWithErrno() {
  SetLastErrorFromErrno(errno);
  return FALSE;
}

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

HANDLE RefuseOpen(int fd, int error) {
  ::close(fd);
  SetLastErrorFromErrno(error);
  return INVALID_HANDLE_VALUE;
}

// Said once a process: the port is then kept only from programs that open it exclusively.
void HintNoLock(const UucpLock& lock, const std::string& device) {
  static std::once_flag said;
  std::call_once(said, [&] {
    std::fprintf(stderr, "%s: note: %s opened without its lock %s (%s): other serial programs may open it while it is in use\n",
                 program_invocation_short_name, device.c_str(), lock.Path().c_str(), std::strerror(lock.Error()));
  });
}

// The UUCP lock, taken before the device is opened: a port another program has locked is
// refused without an open, which would raise its DTR and RTS. Null when there is no lock to
// take; the open then goes on with the exclusive open alone.
thread_local std::string lockRefusal;

std::shared_ptr<UucpLock> LockFor(const std::string& device, bool* held) {
  *held = false;
  lockRefusal.clear();
  if (::access(device.c_str(), F_OK) != 0) return nullptr;  // the open says why
  if (!TakesUucpLock(device)) return nullptr;
  auto lock = std::make_shared<UucpLock>();
  switch (lock->Take(device)) {
    case UucpLock::Outcome::Taken: return lock;
    case UucpLock::Outcome::Held:
      *held = true;
      lockRefusal = (lock->Holder() > 0 ? "locked by process " + std::to_string(lock->Holder()) : std::string("locked")) +
                    " (" + lock->Path().string() + ")";
      return nullptr;
    case UucpLock::Outcome::HeldHere: return nullptr;
    case UucpLock::Outcome::Unavailable: HintNoLock(*lock, device); return nullptr;
  }
  return nullptr;
}

// tcgetsid succeeds on a terminal only for the session it controls, that is our own.
bool IsOurControllingTerminal(int fd) { return ::tcgetsid(fd) != -1; }

using Clock = std::chrono::steady_clock;

// Milliseconds as a deadline; nullopt when the Windows rules say "no limit".
std::optional<Clock::time_point> TotalDeadline(DWORD multiplier, DWORD constant, DWORD count) {
  if (multiplier == 0 && constant == 0) return std::nullopt;
  const auto total = std::chrono::milliseconds(static_cast<std::int64_t>(multiplier) * count + constant);
  return Clock::now() + total;
}

// Waits for the events on fd until the deadline. >0 ready, 0 time-out, <0 error.
int WaitFor(int fd, short events, std::optional<Clock::time_point> deadline, short* revents) {
  for (;;) {
    timespec wait{};
    timespec* waitPtr = nullptr;
    if (deadline) {
      const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      waitPtr = &wait;
    }
    pollfd pfd{fd, events, 0};
    const int ready = ::ppoll(&pfd, 1, waitPtr, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    *revents = pfd.revents;
    return ready;
  }
}

speed_t SpeedFor(DWORD baud) {
  switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
  }
}

DWORD BaudFor(speed_t speed) {
  for (DWORD baud : {110u, 300u, 600u, 1200u, 2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u,
                     230400u, 460800u, 921600u})
    if (SpeedFor(baud) == speed) return baud;
  return 0;
}

// Raises or drops one modem line. A pseudo-terminal has none; that is not a failure.
void SetModemLine(int fd, int line, bool on) { ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line); }

// USB adapters hold received bytes for up to 16 ms unless asked not to, longer than a read
// time-out; best effort, since most drivers other than real UARTs and USB serial lack it.
void RequestLowLatency(int fd) {
  serial_struct info{};
  if (::ioctl(fd, TIOCGSERIAL, &info) != 0) return;
  if (info.flags & ASYNC_LOW_LATENCY) return;
  info.flags |= ASYNC_LOW_LATENCY;
  ::ioctl(fd, TIOCSSERIAL, &info);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::optional<DWORD> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 7) return std::nullopt;
  DWORD value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<DWORD>(c - '0');
  }
  return value;
}

// "COMn:baud,parity,data,stop" or the same without the device; fills dcb only when all of it
// reads.
bool ParseMode(std::string_view mode, DCB* dcb) {
  std::string_view text = Trim(mode);
  // An optional device prefix "COMn:".
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const auto device = Trim(text.substr(0, colon));
    if (!ComPortNumber(device)) return false;
    text = Trim(text.substr(colon + 1));
  }
  std::string_view fields[4];
  for (int i = 0; i < 4; ++i) {
    const auto comma = text.find(',');
    if ((comma == std::string_view::npos) != (i == 3)) return false;  // exactly four fields
    fields[i] = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  const auto baud = ParseNumber(fields[0]);
  if (!baud || SpeedFor(*baud) == B0) return false;
  if (fields[1].size() != 1) return false;
  BYTE parity;
  switch (std::toupper(static_cast<unsigned char>(fields[1][0]))) {
    case 'N': parity = NOPARITY; break;
    case 'E': parity = EVENPARITY; break;
    case 'O': parity = ODDPARITY; break;
    default: return false;
  }
  const auto dataBits = ParseNumber(fields[2]);
  if (!dataBits || (*dataBits != 7 && *dataBits != 8)) return false;
  const auto stopBits = ParseNumber(fields[3]);
  if (!stopBits || (*stopBits != 1 && *stopBits != 2)) return false;

  dcb->BaudRate = *baud;
  dcb->Parity = parity;
  dcb->ByteSize = static_cast<BYTE>(*dataBits);
  dcb->StopBits = *stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  // As Windows does for this form of the text: no flow control, DTR and RTS on.
  dcb->fOutxCtsFlow = 0;
  dcb->fOutxDsrFlow = 0;
  dcb->fDtrControl = DTR_CONTROL_ENABLE;
  dcb->fRtsControl = RTS_CONTROL_ENABLE;
  dcb->fOutX = 0;
  dcb->fInX = 0;
  return true;
}

}  // namespace

namespace {

bool IsPtyMultiplexer(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISCHR(status.st_mode) && major(status.st_rdev) == 5 &&
         minor(status.st_rdev) == 2;
}

}  // namespace

std::string DevicePathForPort(LPCSTR name) {
  if (name == nullptr) return {};
  const std::string_view text(name);
  if (text.starts_with('/')) return std::string(text);
  const auto number = ComPortNumber(text);
  if (!number) return {};
  const std::string variable = "ZELKARO_" + ComPortName(text);
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') return value;
  return "/dev/ttyS" + std::to_string(*number - 1);
}

std::string LockRefusal() { return lockRefusal; }

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void*, DWORD disposition, DWORD, HANDLE) {
  const std::string path = DevicePathForPort(name);
  if (path.empty() || disposition != OPEN_EXISTING) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool canRead = access & GENERIC_READ;
  const bool canWrite = access & GENERIC_WRITE;
  const int mode = canRead && canWrite ? O_RDWR : canWrite ? O_WRONLY : O_RDONLY;
  bool held = false;
  std::shared_ptr<UucpLock> uucpLock = shareMode == 0 ? LockFor(path, &held) : nullptr;
  if (held) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  // Non-blocking from the start: a port without carrier must not hang the open, and reads and
  // writes wait with poll against their own deadlines.
  const int fd = ::open(path.c_str(), mode | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  // The pseudo-terminal multiplexer opens as a tty too, but as a new terminal nobody is on.
  if (!::isatty(fd) || IsPtyMultiplexer(fd)) return RefuseOpen(fd, ENOTTY);
  // Raw mode would take the user's own echo and Ctrl-C away, even after we exit.
  if (IsOurControllingTerminal(fd)) {
    ::close(fd);
    SetLastError(ERROR_CONTROLLING_TERMINAL);
    return INVALID_HANDLE_VALUE;
  }
  Port port{fd, shareMode == 0, std::move(uucpLock), nullptr, {}, std::nullopt};
  if (port.exclusive) {
    // flock keeps out every other open, root's included; TIOCEXCL also keeps out programs that
    // do not take the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return RefuseOpen(fd, errno);
    ::ioctl(fd, TIOCEXCL);
    // Only once the port is ours: the trigger is the UART's, whoever has it open.
    port.trigger = std::make_shared<RxTrigger>();
    port.trigger->Lower(path);
  }
  if (termios settings{}; ::tcgetattr(fd, &settings) == 0) port.original = settings;
  std::lock_guard lock(tableMutex);
  const std::uintptr_t key = nextKey++;
  ports.emplace(key, port);
  return reinterpret_cast<HANDLE>(key);
}

BOOL CloseHandle(HANDLE handle) {
  // Windows' INVALID_HANDLE_VALUE is also the process's own pseudo-handle: closing it does nothing.
  if (handle == INVALID_HANDLE_VALUE) return TRUE;
  Port port;
  {
    std::lock_guard lock(tableMutex);
    const auto it = ports.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == ports.end()) return Fail(ERROR_INVALID_HANDLE);
    port = it->second;
    ports.erase(it);
  }
  // Careful serial tools leave a line as they found it; a terminal left raw loses its echo.
  if (port.trigger) port.trigger->Restore();
  if (port.original) ::tcsetattr(port.fd, TCSANOW, &*port.original);
  // The exclusive flag outlives our descriptor on a tty that stays open elsewhere.
  if (port.exclusive) ::ioctl(port.fd, TIOCNXCL);
  ::close(port.fd);
  return TRUE;
}

BOOL GetCommState(HANDLE handle, DCB* dcb) {
  const auto port = Find(handle);
  if (!port) return FALSE;
  if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  termios tio{};
  if (::tcgetattr(port->fd, &tio) != 0) return FailWithErrno();
  dcb->DCBlength = sizeof(DCB);
  dcb->BaudRate = BaudFor(cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5: dcb->ByteSize = 5; break;
    case CS6: dcb->ByteSize = 6; break;
    case CS7: dcb->ByteSize = 7; break;
    default: dcb->ByteSize = 8; break;
  }
  dcb->Parity = !(tio.c_cflag & PARENB) ? NOPARITY : (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  dcb->StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
  const bool hardwareFlow = tio.c_cflag & CRTSCTS;
  dcb->fBinary = 1;
  dcb->fParity = (tio.c_iflag & INPCK) ? 1 : 0;
  dcb->fOutxCtsFlow = hardwareFlow ? 1 : 0;
  dcb->fOutxDsrFlow = 0;
  dcb->fDtrControl = port->dtrControl;
  dcb->fDsrSensitivity = 0;
  dcb->fTXContinueOnXoff = 0;
  dcb->fOutX = (tio.c_iflag & IXON) ? 1 : 0;
  dcb->fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
  dcb->fErrorChar = 0;
  dcb->fNull = 0;
  dcb->fRtsControl = hardwareFlow ? RTS_CONTROL_HANDSHAKE : port->rtsControl;
  dcb->fAbortOnError = 0;
  dcb->XonChar = static_cast<char>(tio.c_cc[VSTART]);
  dcb->XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
  return TRUE;
}

BOOL BuildCommDCBA(LPCSTR mode, DCB* dcb) {
  if (mode == nullptr || dcb == nullptr || !ParseMode(mode, dcb)) return Fail(ERROR_INVALID_PARAMETER);
  return TRUE;
}

BOOL SetCommState(HANDLE handle, const DCB* dcb) {
  const auto port = Find(handle);
  if (!port) return FALSE;
  if (dcb == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  termios tio{};
  if (::tcgetattr(port->fd, &tio) != 0) return FailWithErrno();
  const speed_t speed = SpeedFor(dcb->BaudRate);
  if (speed == B0 || dcb->ByteSize < 7 || dcb->ByteSize > 8) return Fail(ERROR_INVALID_PARAMETER);

  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD | (dcb->ByteSize == 7 ? CS7 : CS8);
  if (dcb->Parity == EVENPARITY || dcb->Parity == ODDPARITY) tio.c_cflag |= PARENB;
  if (dcb->Parity == ODDPARITY) tio.c_cflag |= PARODD;
  if (dcb->StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
  if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) tio.c_cflag |= CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  if (dcb->fOutX) tio.c_iflag |= IXON;
  if (dcb->fInX) tio.c_iflag |= IXOFF;
  if (dcb->fParity) tio.c_iflag |= INPCK;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return FailWithErrno();
  if (::tcsetattr(port->fd, TCSANOW, &tio) != 0) return FailWithErrno();

  if (dcb->fDtrControl != DTR_CONTROL_HANDSHAKE)
    SetModemLine(port->fd, TIOCM_DTR, dcb->fDtrControl == DTR_CONTROL_ENABLE);
  if (dcb->fRtsControl != RTS_CONTROL_HANDSHAKE)
    SetModemLine(port->fd, TIOCM_RTS, dcb->fRtsControl == RTS_CONTROL_ENABLE);
  RequestLowLatency(port->fd);
  std::lock_guard lock(tableMutex);
  if (const auto it = ports.find(reinterpret_cast<std::uintptr_t>(handle)); it != ports.end()) {
    it->second.dtrControl = dcb->fDtrControl;
    it->second.rtsControl = dcb->fRtsControl;
  }
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts) {
  std::lock_guard lock(tableMutex);
  const auto it = ports.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == ports.end()) return Fail(ERROR_INVALID_HANDLE);
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  it->second.timeouts = *timeouts;
  return TRUE;
}

BOOL PurgeComm(HANDLE handle, DWORD flags) {
  const auto port = Find(handle);
  if (!port) return FALSE;
  const bool rx = flags & PURGE_RXCLEAR;
  const bool tx = flags & PURGE_TXCLEAR;
  if (!rx && !tx) return TRUE;
  if (::tcflush(port->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0) return FailWithErrno();
  return TRUE;
}

BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* status) {
  const auto port = Find(handle);
  if (!port) return FALSE;
  int in = 0;
  int out = 0;
  if (::ioctl(port->fd, FIONREAD, &in) != 0) return FailWithErrno();
  if (::ioctl(port->fd, TIOCOUTQ, &out) != 0) out = 0;  // a pty master's side may not say
  if (errors != nullptr) *errors = 0;
  if (status != nullptr) *status = COMSTAT{static_cast<DWORD>(in), static_cast<DWORD>(out)};
  return TRUE;
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, void*) {
  if (read != nullptr) *read = 0;
  const auto port = Find(handle);
  if (!port) return FALSE;
  if (buffer == nullptr || read == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const COMMTIMEOUTS& t = port->timeouts;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  // MAXDWORD interval with no totals: hand back what has arrived, at once.
  const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
  const auto total = immediate ? std::optional(Clock::now())
                               : TotalDeadline(t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant, toRead);
  const bool useInterval = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
  DWORD got = 0;
  while (got < toRead) {
    auto deadline = total;
    if (useInterval && got > 0) {
      // The interval runs from the last byte that came.
      const auto interval = Clock::now() + std::chrono::milliseconds(t.ReadIntervalTimeout);
      deadline = deadline ? std::min(*deadline, interval) : interval;
    }
    short revents = 0;
    const int ready = WaitFor(port->fd, POLLIN, deadline, &revents);
    if (ready < 0) return FailWithErrno();
    if (ready == 0) break;  // time-out: a short count, not an error
    if (revents & POLLIN) {
      const ssize_t n = ::read(port->fd, bytes + got, toRead - got);
      if (n > 0) {
        got += static_cast<DWORD>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      *read = got;
      return Fail(ERROR_DEVICE_NOT_CONNECTED);  // end of file or EIO: the line hung up
    }
    *read = got;
    return Fail(ERROR_DEVICE_NOT_CONNECTED);  // POLLHUP, POLLERR or POLLNVAL without data
  }
  *read = got;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, void*) {
  if (written != nullptr) *written = 0;
  const auto port = Find(handle);
  if (!port) return FALSE;
  if (buffer == nullptr || written == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const auto deadline =
      TotalDeadline(port->timeouts.WriteTotalTimeoutMultiplier, port->timeouts.WriteTotalTimeoutConstant, toWrite);
  DWORD done = 0;
  while (done < toWrite) {
    const ssize_t n = ::write(port->fd, bytes + done, toWrite - done);
    if (n > 0) {
      done += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      *written = done;
      return FailWithErrno();
    }
    short revents = 0;
    const int ready = WaitFor(port->fd, POLLOUT, deadline, &revents);
    if (ready == 0) break;  // time-out: a short count
    if (ready < 0 || (revents & (POLLERR | POLLHUP | POLLNVAL))) {
      *written = done;
      return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
  }
  *written = done;
  return TRUE;
}
