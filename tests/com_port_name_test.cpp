#include <gtest/gtest.h>

#include <string>

#include "com_name_cases.h"
#include "serial/com_port_name.h"
#ifndef _WIN32
#include "platform/win_serial.h"
#endif

namespace {

TEST(ComPortName, OneRuleForWhatIsACom1To255Name) {
  for (const auto& c : ComNameCases) {
    SCOPED_TRACE(std::string("\"") + c.name + "\"");
    const auto number = ComPortNumber(c.name);
    EXPECT_EQ(number.value_or(0), c.number);
    const std::string canonical = c.number ? "COM" + std::to_string(c.number) : "";
    EXPECT_EQ(ComPortName(c.name), canonical);
    EXPECT_EQ(ComDevicePath(c.name), c.number ? "\\\\.\\" + canonical : "");
    EXPECT_EQ(ComDevicePathNumber(std::string("\\\\.\\") + c.name).value_or(0), c.number);
    EXPECT_FALSE(ComDevicePathNumber(c.name)) << "a bare name is no device path";
  }
}

#ifndef _WIN32
// The Linux stand-ins follow the same rule: the device a name maps to, and the "COMn:" in front
// of a mode text.
TEST(ComPortName, TheLinuxStandInsTakeTheSameNames) {
  for (const auto& c : ComNameCases) {
    SCOPED_TRACE(std::string("\"") + c.name + "\"");
    if (c.number) unsetenv(("ZELKARO_COM" + std::to_string(c.number)).c_str());
    const std::string device = DevicePathForPort(c.name);
    EXPECT_EQ(device, c.number ? "/dev/ttyS" + std::to_string(c.number - 1) : "");
    // The mode text's parser allows blanks around each of its fields, the device's too.
    if (std::string(c.name).find(' ') != std::string::npos) continue;
    DCB dcb{};
    EXPECT_EQ(BuildCommDCBA((std::string(c.name) + ":9600,N,8,1").c_str(), &dcb) != FALSE, c.number != 0);
  }
}

TEST(ComPortName, TheMappingVariableIsTheCanonicalName) {
  setenv("ZELKARO_COM12", "/dev/ttyUSB7", 1);
  EXPECT_EQ(DevicePathForPort("com12"), "/dev/ttyUSB7");
  EXPECT_EQ(DevicePathForPort("COM12"), "/dev/ttyUSB7");
  EXPECT_EQ(DevicePathForPort("COM012"), "");
  unsetenv("ZELKARO_COM12");
}
#endif

}  // namespace
