// A small harness for timing targets: samples, their median and 99th percentile, and one table
// row per target, so scripts/bench can print a single table.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// The protocol's floor at 9600 baud, 8N1: per byte, the 5 ms pause and three bytes on the line
// (the pair out, the echo back); a whole flash adds the 200 ms after opening and the 20 ms after
// the erase.
inline constexpr double ByteMs = 10.0 / 9600 * 1000;
inline constexpr double PairFloorMs = 5.0 + 3 * ByteMs;
inline constexpr double FlashFloorMs(double bytes) { return bytes * PairFloorMs + 220.0; }

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
  double median;
  double p99;
};

inline Summary Summarize(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) { return samples[static_cast<std::size_t>(q * (samples.size() - 1))]; };
  return {at(0.5), at(0.99)};
}

// Returns whether the row met its target, so main can exit non-zero on a miss.
inline bool Row(const std::string& what, const std::string& measured, const std::string& target, bool ok) {
  std::printf("| %-58s | %-26s | %-22s | %-4s |\n", what.c_str(), measured.c_str(), target.c_str(), ok ? "ok" : "MISS");
  std::fflush(stdout);
  return ok;
}

inline std::string Format(const char* format, double a, double b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace bench
