#include <windows.h>

#include <memory>

#include "input_file.h"
#include "load_error.h"
#include "serial/system_message.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name, const std::string& why) {
  throw LoadError(std::string(what) + " \"" + name + "\": " + why);
}

HANDLE Handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

InputFile::InputFile(const std::filesystem::path& path) : name_(DisplayName(path)) {
  // Others may read the file meanwhile, but nobody may change it under the loader.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Windows opens no folder without backup semantics and says only "Access is denied".
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      Fail("Cannot open", name_, "it is a folder, not a file");
    Fail("Cannot open", name_, SystemMessage(error));
  }
  // Closed on the way out until the file proves usable; the object owns it from then on.
  std::unique_ptr<void, decltype(&CloseHandle)> owned(file, &CloseHandle);
  // A device ("COM1", "NUL", "CON") opens like a file; only files on a disk are read.
  if (GetFileType(file) != FILE_TYPE_DISK) Fail("Cannot open", name_, "not a regular file");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) Fail("Cannot open", name_, SystemMessage(GetLastError()));
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  handle_ = reinterpret_cast<std::intptr_t>(owned.release());
}

InputFile::~InputFile() { CloseHandle(Handle(handle_)); }

std::size_t InputFile::Read(void* buffer, std::size_t n) {
  // ReadFile takes at most a DWORD a call; the loaders ask for far less.
  const DWORD ask = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!ReadFile(Handle(handle_), buffer, ask, &got, nullptr)) Fail("Cannot read", name_, SystemMessage(GetLastError()));
  return got;
}
