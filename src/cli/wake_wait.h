// Sleeping until one of several things happens: a descriptor becomes readable (POSIX poll) or
// an object is signalled (Windows WaitForMultipleObjects), or the time is up.
#pragma once

#include <chrono>
#include <vector>

#ifdef _WIN32
using WakeHandle = void*;  // a HANDLE; nullptr for none
inline constexpr WakeHandle NoWake = nullptr;
#else
using WakeHandle = int;  // a descriptor; -1 for none
inline constexpr WakeHandle NoWake = -1;
#endif

// The index of a source that woke the caller (the first of several), or -1 when the time ran
// out first. A source that is NoWake is left out.
int WaitForWake(const std::vector<WakeHandle>& sources, std::chrono::milliseconds timeout);
