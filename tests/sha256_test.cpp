// The image digest against sha256sum of the same bytes, at the lengths where the padding
// changes shape (one block or two) and at the size of a whole image.
#include "programming/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::string Sha256sumOf(const std::filesystem::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char digest[65] = {};
  const std::size_t got = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, got);
}

TEST(Sha256, AgreesWithSha256sumAtEveryPaddingBoundary) {
  TempDir dir;
  std::mt19937 random(256);
  for (const std::size_t size : {0u, 1u, 3u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u, 1000u, 5001u}) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const auto file = dir.Write("bytes-" + std::to_string(size), bytes);
    EXPECT_EQ(Sha256Hex(bytes.data(), bytes.size()), Sha256sumOf(file)) << size << " bytes";
  }
}

TEST(Sha256, KnownDigestOfAbc) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(Sha256Hex(abc, 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
