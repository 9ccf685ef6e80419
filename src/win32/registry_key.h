// An open registry key, closed with its owner.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyCloser>;
