// The image digest against sha256sum of the same bytes, at the lengths where the padding
// changes shape (one block or two) and at the size of a whole image.
#include "programming/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_support.h"

namespace {

std::string Sha256sumOf(const std::filesystem::path& file) {
  const test_process::ToolResult run = test_process::RunTool({"sha256sum", file.string()});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  return run.Output.substr(0, 64);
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
