/*
 * Sets a serial port's receive trigger to 1 byte through its sysfs attribute and later writes the
 * old value back. Lower finds the attribute from the device's real name, reads it, writes "1", and
 * records the path and old value for Restore, which the destructor also runs. A port whose
 * attribute can't be read is passed over in silence; one that can't be written brings a note on
 * stderr.
 */
#include "rx_trigger.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex folderMutex;
std::filesystem::path ttyClassFolder = "/sys/class/tty";

std::filesystem::path TtyClassFolder() {
  // Returned as a copy, so the lock need not outlast the call.
  std::lock_guard lock(folderMutex);
  return ttyClassFolder;
}

// A sysfs attribute: one value and a newline. nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[64];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string value(text, static_cast<std::size_t>(n));
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

// 0 or the errno of the failed write.
int WriteAttribute(const std::filesystem::path& path, const std::string& value) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  const bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
  const int error = written ? 0 : errno;
  ::close(fd);
  return error;
}

// Said once a process, naming the fix.
void HintCannotLower(const std::string& device, const std::filesystem::path& attribute, const std::string& old,
                     int error) {
  static std::once_flag said;
  std::call_once(said, [&] {
    std::fprintf(stderr,
                 "%s: note: the receive trigger of %s stays at %s bytes (%s cannot be written: %s), so every "
                 "answer comes about 4 character times late; Zelkaro's Debian package lets the dialout group set "
                 "it, or run: echo 1 | sudo tee %s\n",
                 program_invocation_short_name, device.c_str(), old.c_str(), attribute.c_str(), std::strerror(error),
                 attribute.c_str());
  });
}

}  // namespace

void SetTtyClassFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(folderMutex);
  ttyClassFolder = folder;
}

void RxTrigger::Lower(const std::string& device) {
  // Puts back an earlier device's value first, as there is room for just one.
  Restore();
  std::error_code error;
  // Follows links, since the class folder knows a port by its real name: a link to /dev/ttyS0
  // leads to ttyS0/rx_trig_bytes.
  const std::filesystem::path real = std::filesystem::canonical(device, error);
  if (error) return;
  const std::filesystem::path attribute = TtyClassFolder() / real.filename() / "rx_trig_bytes";
  const auto old = ReadAttribute(attribute);
  // Already at 1, nothing is recorded, so Restore won't touch it.
  if (!old || *old == "1") return;
  if (const int failed = WriteAttribute(attribute, "1"); failed != 0) {
    HintCannotLower(real.string(), attribute, *old, failed);
    return;
  }
  attribute_ = attribute;
  old_ = old;
}

void RxTrigger::Restore() {
  if (!old_) return;
  WriteAttribute(attribute_, *old_);
  // Forgotten after one try, so a second Restore does nothing.
  old_.reset();
}
