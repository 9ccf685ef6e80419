/*
 * Builds the JSON record of one try and appends it to a log on disk. UsbIdentityOf finds a port's
 * adapter in the port list, and LogLine joins that identity, the result and the host's name into
 * one line. Append takes the mutex, prints the optional copy and leaves the file to AppendToFile,
 * which needs the mutex held because it sets failure_. Windows and POSIX each have their own
 * constructor, destructor and append methods, following the same steps.
 */
#include "production_log.h"

#include "output.h"

#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "command_report.h"
#include "json_text.h"
#include "programming/serial_ports.h"
#include "serial/serial_link.h"
#include "utf8_path.h"
#include "zelkaro/version.h"

namespace {

std::string HostName() {
#ifdef _WIN32
  char name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof name;
  // On success size holds the length without the terminator; on failure the name is empty.
  return ::GetComputerNameA(name, &size) ? std::string(name, size) : "";
#else
  // Zeroed, with the last byte held back, so the name stays terminated even when gethostname cuts
  // a long one short.
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? name : "";
#endif
}

// The listed port behind a device, its links (by-id names, a test's link) followed.
const SerialPortInfo* Listed(const std::vector<SerialPortInfo>& ports, const std::string& device) {
  // The error_code overloads report failure instead of throwing; a device that cannot be resolved
  // can still match by its exact name.
  std::error_code error;
  const auto real = std::filesystem::weakly_canonical(device, error);
  for (const auto& port : ports) {
    if (port.Device == device) return &port;
    std::error_code other;
    if (!error && std::filesystem::weakly_canonical(port.Device, other) == real && !other) return &port;
  }
  return nullptr;
}

}  // namespace

UsbIdentity UsbIdentityOf(const std::string& port) {
  const auto ports = ListSerialPorts();
  // listed points into ports, so the vector has to outlive it.
  const SerialPortInfo* listed = Listed(ports, SerialLink::PortDevice(port));
  if (listed == nullptr || listed->VendorId.empty()) return {};
  return {listed->VendorId + ":" + listed->ProductId, listed->Serial};
}

std::string LogLine(const CommandResult& result, const UsbIdentity& usb, const std::string& filePath,
                    const std::string& imageSha256, int tryNumber) {
  const std::string device = SerialLink::PortDevice(result.Port);
  JsonObject json;
  // The serial number is passed on only beside an Id; without one its field gets an empty string.
  json.Add("schema", JsonSchema)
      .Add("time", IsoUtcNow())
      .Add("station", HostName())
      .Add("port", result.Port)
      .Add("device", device)
      .AddOrNull("usb_id", usb.Id)
      .AddOrNull("usb_serial", usb.Id.empty() ? "" : usb.Serial)
      .Add("command", ResultCommandWord(result.Kind))
      .AddOrNull("file", filePath)
      .AddOrNull("sha256", imageSha256)
      .Add("outcome", ResultOutcomeName(result))
      .Add("exit_code", std::int64_t{ExitCodeFor(result)})
      .Add("failed", result.Upload.Failed)
      .Add("seconds", result.Seconds)
      .Add("try", std::int64_t{tryNumber})
      .Add("version", ZelkaroVersion);
  return json.Text();
}

#ifdef _WIN32

ProductionLog::ProductionLog(const std::filesystem::path& path) : path_(path) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA puts each write at the end of the file; GENERIC_READ
  // is for AppendToFile's look at the last byte.
  handle_ = ::CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW fails with INVALID_HANDLE_VALUE, while the rest of the class takes null for no
  // file.
  if (handle_ == INVALID_HANDLE_VALUE) {
    handle_ = nullptr;
    throw std::runtime_error("cannot open the log \"" + Utf8Of(path) + "\": " +
                             std::system_category().message(static_cast<int>(::GetLastError())));
  }
}

ProductionLog::~ProductionLog() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

bool ProductionLog::Append(const std::string& line) {
  std::lock_guard lock(mutex_);
  // Printed under the same lock as the write, so the copy and the file get their lines in the same
  // order.
  if (copy_ != nullptr) Print(copy_, line);
  return handle_ == nullptr || AppendToFile(line);
}

bool ProductionLog::AppendToFile(const std::string& line) {
  std::string text = line + "\n";
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(handle_, &size) && size.QuadPart > 0) {
    OVERLAPPED at{};
    // The last byte's offset goes in as two 32-bit halves: a size of 4294967297 gives Offset 0 and
    // OffsetHigh 1.
    at.Offset = static_cast<DWORD>(size.QuadPart - 1);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    // Starts as a newline, so a failed read adds none.
    char last = '\n';
    DWORD got = 0;
    if (::ReadFile(handle_, &last, 1, &got, &at) && got == 1 && last != '\n') text.insert(text.begin(), '\n');
  }
  DWORD written = 0;
  const bool ok = ::WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size() && ::FlushFileBuffers(handle_);
  // A later success does not clear failure_, so one lost line stays visible through Failure().
  if (!ok)
    failure_ = "cannot write the log \"" + Utf8Of(path_) + "\": " +
               std::system_category().message(static_cast<int>(::GetLastError()));
  return ok;
}

#else

ProductionLog::ProductionLog(const std::filesystem::path& path) : path_(path) {
  // O_APPEND moves each write to the file's end; O_RDWR because AppendToFile also reads the last
  // byte back.
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0)
    throw std::runtime_error("cannot open the log \"" + path.string() + "\": " +
                             std::generic_category().message(errno));
}

ProductionLog::~ProductionLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool ProductionLog::Append(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (copy_ != nullptr) Print(copy_, line);
  return fd_ < 0 || AppendToFile(line);
}

bool ProductionLog::AppendToFile(const std::string& line) {
  std::string text = line + "\n";
  struct stat status {};
  char last = '\n';
  // The size test keeps the offset from going below zero on an empty file.
  if (::fstat(fd_, &status) == 0 && status.st_size > 0 && ::pread(fd_, &last, 1, status.st_size - 1) == 1 &&
      last != '\n')
    text.insert(text.begin(), '\n');
  const ssize_t written = ::write(fd_, text.data(), text.size());
  const bool ok = written == static_cast<ssize_t>(text.size()) && ::fdatasync(fd_) == 0;
  // A short write sets no errno, so it is named in words; a failed write or fdatasync gives
  // errno's text.
  if (!ok)
    failure_ = "cannot write the log \"" + path_.string() + "\": " +
               (written >= 0 && written < static_cast<ssize_t>(text.size()) ? std::string("short write")
                                                                           : std::generic_category().message(errno));
  return ok;
}

#endif
