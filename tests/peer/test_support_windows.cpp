// The parts of test_support.h that exist on Windows: no pseudo-terminal there.
#include <windows.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

#include "test_support.h"

// The old value is copied into previous_ before the write, as the pointer from getenv may not
// survive it. An absent value is written as "", which removes the variable on Windows.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) previous_ = old;
  _putenv_s(name, value ? value->c_str() : "");
}

// A variable that did not exist before is removed again.
ScopedEnv::~ScopedEnv() { _putenv_s(name_.c_str(), previous_ ? previous_->c_str() : ""); }

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("zelkaro-test-" + std::to_string(random()));
    // Creation fails if the name is already taken, so success means this object owns a new folder.
    // Otherwise another random name is tried.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // Errors go into this code because a destructor must not throw.
  std::error_code ignored;
  // Tests may leave read-only files behind; Windows removes none of those.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  std::filesystem::remove_all(path_, ignored);
}
