// Names that are COM ports and names that are not, for every place that takes one.
#pragma once

struct ComNameCase {
  const char* name;
  int number;  // 0: no COM port name
};

inline constexpr ComNameCase ComNameCases[] = {
    {"COM1", 1},   {"COM2", 2},     {"com3", 3},   {"Com9", 9},     {"cOm10", 10}, {"COM99", 99},
    {"COM255", 255}, {"COM0", 0},   {"COM00", 0},  {"COM01", 0},    {"COM256", 0}, {"COM1000", 0},
    {"COM9999999", 0}, {"COM", 0},  {"COMx", 0},   {"COM1a", 0},    {"COM-1", 0},  {"COM+1", 0},
    {" COM1", 0},  {"COM1 ", 0},    {"CON1", 0},   {"LPT1", 0},     {"XCOM1", 0},  {"", 0},
};
