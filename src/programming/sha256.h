// SHA-256 of a block of bytes, so a front end can name an image by its digest ("sha256sum" of
// the same bytes gives the same text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(const std::uint8_t* bytes, std::size_t size);

// 64 lower-case hex digits, as sha256sum prints them.
std::string Sha256Hex(const std::uint8_t* bytes, std::size_t size);
