// HEX files made by real producers at test time (srec_cat, objcopy, sdcc), the one table of them
// the tests go through, and the raw image srec_cat reads back from them. A producer that is
// missing or fails throws std::runtime_error naming it, so the test that needed it fails rather
// than skips.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"

namespace hex_producers {

enum class LineEnd { Lf, CrLf, Cr };

// Runs the tool and insists that it succeeded.
inline void RunToolOrThrow(const std::vector<std::string>& argv) {
  test_process::ToolResult result;
  try {
    result = test_process::RunTool(argv);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(std::string(error.what()) + " (scripts/install-deps test installs srecord, binutils and sdcc)");
  }
  if (result.ExitCode != 0)
    throw std::runtime_error(test_process::CommandText(argv) + " failed (exit " + std::to_string(result.ExitCode) +
                             "): " + result.Output);
}

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The same bytes on every run for the same seed.
inline std::vector<std::uint8_t> SeededBinary(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
  return bytes;
}

// srec_cat bin -Binary -o hex -Intel: a leading extended linear address record, then data
// records of blockSize bytes.
inline void SrecCatBinaryToIntel(const std::filesystem::path& bin, const std::filesystem::path& hex, int blockSize,
                                 LineEnd lineEnd) {
  const char* style = lineEnd == LineEnd::CrLf ? "Carriage_Return_Line_Feed"
                      : lineEnd == LineEnd::Cr ? "Carriage_Return"
                                               : "NewLine";
  RunToolOrThrow({"srec_cat", bin.string(), "-Binary", "-o", hex.string(), "-Intel", "-Output_Block_Size",
                  std::to_string(blockSize), "-Line_Termination", style});
}

// objcopy -I binary -O ihex bin hex.
inline void ObjcopyBinaryToIntel(const std::filesystem::path& bin, const std::filesystem::path& hex) {
  RunToolOrThrow({"objcopy", "-I", "binary", "-O", "ihex", bin.string(), hex.string()});
}

// A small 8051 program: a timer interrupt, a constant table and a delay loop, so that code,
// vectors and data land in separate areas and sdcc writes its records out of address order.
inline const char* Sdcc8051Program() {
  return R"(#include <8051.h>

const unsigned char pattern[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
volatile unsigned int ticks;

void timer0_isr(void) __interrupt(1) { ++ticks; }

static void delay(unsigned int n) {
  while (n--) {
    __asm nop __endasm;
  }
}

void main(void) {
  unsigned char i = 0;
  TMOD = 0x01;
  ET0 = 1;
  EA = 1;
  TR0 = 1;
  for (;;) {
    P1 = pattern[i & 7];
    ++i;
    delay(ticks + 1000);
  }
}
)";
}

// Writes the program into dir and compiles it with sdcc -mmcs51; returns the .ihx it wrote.
inline std::filesystem::path SdccCompile8051(const std::filesystem::path& dir) {
  const auto source = dir / "blink.c";
  const auto ihx = dir / "blink.ihx";
  WriteAll(source, Sdcc8051Program());
  RunToolOrThrow({"sdcc", "-mmcs51", source.string(), "-o", ihx.string()});
  if (!std::filesystem::exists(ihx)) throw std::runtime_error("sdcc wrote no " + ihx.string());
  return ihx;
}

// The raw image srec_cat makes of a HEX file, from address 0 to its highest byte. srec_cat does
// not read the CR-only files it writes; it reads a copy with LF then, written beside raw.
inline std::vector<std::uint8_t> SrecCatIntelToBinary(const std::filesystem::path& hex,
                                                      const std::filesystem::path& raw) {
  std::filesystem::path readable = hex;
  const std::vector<std::uint8_t> text = ReadAll(hex);
  if (std::find(text.begin(), text.end(), '\n') == text.end()) {
    std::string lf(text.begin(), text.end());
    std::replace(lf.begin(), lf.end(), '\r', '\n');
    readable = raw;
    readable += ".lf.hex";
    WriteAll(readable, lf);
  }
  RunToolOrThrow({"srec_cat", readable.string(), "-Intel", "-o", raw.string(), "-Binary"});
  return ReadAll(raw);
}

enum class Tool { SrecCat, Objcopy, Sdcc };

// One way a real toolchain writes a HEX file, and what that file looks like.
struct HexProducer {
  const char* Name;
  Tool Maker;
  std::size_t LongestRecord;  // data bytes in its longest data record
  LineEnd End;
};

inline void PrintTo(const HexProducer& producer, std::ostream* os) { *os << producer.Name; }

// srec_cat at several record sizes and every line end, objcopy, and sdcc on a small 8051 program.
inline const std::vector<HexProducer>& HexProducers() {
  static const std::vector<HexProducer> producers{
      {"SrecCat16Lf", Tool::SrecCat, 16, LineEnd::Lf},     {"SrecCat32Lf", Tool::SrecCat, 32, LineEnd::Lf},
      {"SrecCat255Lf", Tool::SrecCat, 255, LineEnd::Lf},   {"SrecCat16CrLf", Tool::SrecCat, 16, LineEnd::CrLf},
      {"SrecCat32CrLf", Tool::SrecCat, 32, LineEnd::CrLf}, {"SrecCat255CrLf", Tool::SrecCat, 255, LineEnd::CrLf},
      {"SrecCat32Cr", Tool::SrecCat, 32, LineEnd::Cr},     {"Objcopy", Tool::Objcopy, 16, LineEnd::CrLf},
      {"Sdcc8051", Tool::Sdcc, 32, LineEnd::Lf},
  };
  return producers;
}

// sdcc compiles a program of its own; the others convert a binary.
inline bool ConvertsABinary(const HexProducer& producer) { return producer.Maker != Tool::Sdcc; }

// Writes the producer's HEX file into dir and returns its path: of source, or, for sdcc, of the
// 8051 program (source unused).
inline std::filesystem::path Produce(const HexProducer& producer, const std::filesystem::path& dir,
                                     const std::vector<std::uint8_t>& source) {
  if (!ConvertsABinary(producer)) return SdccCompile8051(dir);
  const auto bin = dir / "source.bin";
  WriteAll(bin, std::string(source.begin(), source.end()));
  const auto hex = dir / (std::string(producer.Name) + ".hex");
  if (producer.Maker == Tool::Objcopy)
    ObjcopyBinaryToIntel(bin, hex);
  else
    SrecCatBinaryToIntel(bin, hex, static_cast<int>(producer.LongestRecord), producer.End);
  return hex;
}

}  // namespace hex_producers
