// What either window says when it refuses a drop, as the user reads it: written out once for
// every suite that drops files, so a change of wording is one change here.
#pragma once

#include <cstddef>
#include <string>

namespace drop_refusal {

inline std::string Count(std::size_t dropped) {
  return "Drop one .hex, .ihx or .bin file to flash it; " + std::to_string(dropped) + " were dropped.";
}
inline std::string Folder(const std::string& name) {
  return "Drop one .hex, .ihx or .bin file to flash it; " + name + " is a folder.";
}
inline std::string OtherKind(const std::string& name) {
  return "Drop one .hex, .ihx or .bin file to flash it; " + name + " is none of these.";
}
inline std::string NotOnThisComputer() {
  return "Drop one .hex, .ihx or .bin file to flash it from this computer.";
}

}  // namespace drop_refusal
