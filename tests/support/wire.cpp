/*
 * Builds the byte stream a flashing is expected to send and reads a simulator's trace file back
 * into time and byte pairs.
 */
#include "wire.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// One image byte 0x12 gives FF 01 12 00: n image bytes make 2n + 2 on the wire, and an empty image
// still gives FF 00.
std::vector<std::uint8_t> WireFor(const std::vector<std::uint8_t>& image) {
  std::vector<std::uint8_t> wire{0xFF};
  for (const std::uint8_t b : image) wire.insert(wire.end(), {0x01, b});
  wire.push_back(0x00);
  return wire;
}

std::vector<TraceLine> ReadTraceFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<TraceLine> trace;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    unsigned long long micros = 0;
    unsigned byte = 0;
    if (std::sscanf(text.c_str() + start, "%llu %x", &micros, &byte) == 2)
      trace.push_back({micros, static_cast<std::uint8_t>(byte)});
  }
  return trace;
}
