// What the programmer receives, as the tests build and read it: the bytes a flashing must put on
// the wire, and the bytes of a simulator's trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// One flashing of image: the erase, a program pair a byte, the end.
std::vector<std::uint8_t> WireFor(const std::vector<std::uint8_t>& image);

// The bytes of a trace (the simulator's TraceEntry, or anything with a Byte), without their times.
template <typename Entry>
std::vector<std::uint8_t> TraceBytes(const std::vector<Entry>& trace) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(trace.size());
  for (const Entry& entry : trace) bytes.push_back(entry.Byte);
  return bytes;
}

// One line of a simulator's --trace file: "<microseconds since start> <hex byte>".
struct TraceLine {
  std::uint64_t Micros;
  std::uint8_t Byte;
};

// The whole lines of a trace file; a last line still being written is left out. Empty when the
// file is missing.
std::vector<TraceLine> ReadTraceFile(const std::filesystem::path& path);
