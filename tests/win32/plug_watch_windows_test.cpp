// station --on-plug's view of the ports on Windows: which --match takes (friendly names for the
// glob) and the tests' folder of plugs. What the instance IDs tell is in plug_identity_test.cpp.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "plug_ports.h"
#include "plug_watch.h"

namespace {

namespace fs = std::filesystem;

PluggedPort Port(bool usb, const char* friendly, const char* vid, const char* pid, const char* serial) {
  PluggedPort port;
  port.Usb = usb;
  port.Info.FriendlyName = friendly;
  port.Info.VendorId = vid;
  port.Info.ProductId = pid;
  port.Info.Serial = serial;
  return port;
}

struct MatchCase {
  const char* pattern;
  bool ftdi, cdc, uart;
};

TEST(PlugMatchOnWindows, UsbPatternsAndGlobsOnTheFriendlyName) {
  const PluggedPort ftdi = Port(true, "USB Serial Port (COM5)", "0403", "6001", "A1B2C3");
  const PluggedPort cdc = Port(true, "USB-SERIAL CH340 (COM12)", "1a86", "7523", "");
  const PluggedPort uart = Port(false, "Communications Port (COM1)", "", "", "");
  const MatchCase cases[] = {
      {"", true, true, false},  // every USB port, never a built-in UART
      {"usb:0403:6001", true, false, false},
      {"usb:1A86:7523", false, true, false},
      {"usb:A1B2C3", true, false, false},
      {"usb:a1b2c3", false, false, false},  // serials are told apart by case
      {"*", true, true, false},             // a glob takes USB ports only
      {"USB Serial Port (COM5)", true, false, false},
      {"usb serial port*", true, false, false},  // in any case, as Windows matches names
      {"*CH340*", false, true, false},
      {"*(COM1?)", false, true, false},
      {"Communications Port*", false, false, false},
      {"COM5", false, false, false},  // no port names: those are --port's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(PlugMatches(c.pattern, ftdi), c.ftdi);
    EXPECT_EQ(PlugMatches(c.pattern, cdc), c.cdc);
    EXPECT_EQ(PlugMatches(c.pattern, uart), c.uart);
  }
}

TEST(PlugMatchOnWindows, APortNamedTheWayWindowsOpensIt) {
  EXPECT_TRUE(SamePortDevice("COM5", "com5"));
  EXPECT_TRUE(SamePortDevice("\\\\.\\COM12", "COM12"));
  EXPECT_FALSE(SamePortDevice("COM1", "COM12"));
  EXPECT_FALSE(SamePortDevice("COMx", "COMx"));
}

// The tests' folder of plugs, as the end-to-end tests make it.
class PlugFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder = fs::path(temp) / ("zelkaro-plugs-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    _wputenv_s(L"ZELKARO_TEST_PLUG_DIR", folder.c_str());
  }
  void TearDown() override {
    _wputenv_s(L"ZELKARO_TEST_PLUG_DIR", L"");
    fs::remove_all(folder);
  }
  void Plug(const std::string& name, const std::string& instance, const std::string& friendly) {
    // A new plug of the same file is a new write time, which a coarse clock may not show yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Not COMn.plug: Windows takes COMn with any extension for the device.
    const fs::path written = folder / ("board-" + name + ".new");
    std::ofstream(written) << name << "\r\n" << instance << "\r\n" << friendly << "\r\n";
    ASSERT_TRUE(MoveFileExW(written.c_str(), (folder / ("board-" + name + ".plug")).c_str(), MOVEFILE_REPLACE_EXISTING));
  }
  void Unplug(const std::string& name) { fs::remove(folder / ("board-" + name + ".plug")); }

  static std::vector<std::string> Devices(const std::vector<PluggedPort>& ports) {
    std::vector<std::string> devices;
    for (const auto& port : ports) devices.push_back(port.Info.Device);
    return devices;
  }

  fs::path folder;
};

TEST_F(PlugFolder, AFileIsAPortWithTheIdentityItHolds) {
  Plug("COM7", "USB\\VID_0403&PID_6001\\A1B2C3", "USB Serial Port (COM7)");
  Plug("COM3", "ACPI\\PNP0501\\1", "Communications Port (COM3)");
  Plug("COMx", "USB\\VID_0403&PID_6001\\X", "");  // no port's name: not a port
  std::ofstream(folder / "board-COM8.txt") << "COM8\r\nUSB\\VID_0403&PID_6001\\X\r\n";  // no .plug: not a port
  const auto ports = ListPluggedPorts();
  ASSERT_EQ(Devices(ports), (std::vector<std::string>{"COM3", "COM7"}));
  EXPECT_FALSE(ports[0].Usb);
  EXPECT_TRUE(ports[1].Usb);
  EXPECT_EQ(ports[1].Info.VendorId, "0403");
  EXPECT_EQ(ports[1].Info.ProductId, "6001");
  EXPECT_EQ(ports[1].Info.Serial, "A1B2C3");
  EXPECT_EQ(ports[1].Info.FriendlyName, "USB Serial Port (COM7)");
}

TEST_F(PlugFolder, EachPlugIsABoardOnceAndThosThereAtTheStartAreNot) {
  Plug("COM4", "USB\\VID_0403&PID_6001\\OLD", "USB Serial Port (COM4)");
  PlugWatch watch("", {});
  EXPECT_EQ(Devices(watch.Poll()), std::vector<std::string>{});

  Plug("COM5", "USB\\VID_0403&PID_6001\\A1B2C3", "USB Serial Port (COM5)");
  Plug("COM1", "ACPI\\PNP0501\\1", "Communications Port (COM1)");
  EXPECT_EQ(Devices(watch.Poll()), std::vector<std::string>{"COM5"});
  EXPECT_EQ(Devices(watch.Poll()), std::vector<std::string>{});  // still plugged in: not again

  Unplug("COM5");
  EXPECT_EQ(Devices(watch.Poll()), std::vector<std::string>{});
  Plug("COM5", "USB\\VID_0403&PID_6001\\A1B2C3", "USB Serial Port (COM5)");
  EXPECT_EQ(Devices(watch.Poll()), std::vector<std::string>{"COM5"});

  // Gone and back between two polls, as the same COMn: a new instance all the same.
  Plug("COM5", "USB\\VID_0403&PID_6001\\A1B2C3", "USB Serial Port (COM5)");
  EXPECT_EQ(Devices(watch.Poll()), std::vector<std::string>{"COM5"});
}

TEST_F(PlugFolder, NamedPortsThereAtTheStartAreFlashedFirst) {
  Plug("COM4", "USB\\VID_0403&PID_6001\\OLD", "USB Serial Port (COM4)");
  Plug("COM6", "USB\\VID_1A86&PID_7523\\5&1&0&2", "USB-SERIAL CH340 (COM6)");
  PlugWatch watch("usb:1a86:7523", {"com4"});
  EXPECT_EQ(Devices(watch.Poll()), std::vector<std::string>{"COM4"});  // named, whatever the pattern
  Plug("COM8", "USB\\VID_0403&PID_6001\\NEW", "USB Serial Port (COM8)");
  EXPECT_EQ(Devices(watch.Poll()), std::vector<std::string>{});  // not the pattern's
}

TEST_F(PlugFolder, AChangeInTheFolderWakes) {
  PortChanges changes;
  ASSERT_NE(changes.Wake(), NoWake);
  EXPECT_EQ(WaitForWake({changes.Wake()}, std::chrono::milliseconds(0)), -1);
  Plug("COM5", "USB\\VID_0403&PID_6001\\A1B2C3", "USB Serial Port (COM5)");
  EXPECT_EQ(WaitForWake({NoWake, changes.Wake()}, std::chrono::seconds(10)), 1);
  changes.Drain();
}

}  // namespace
