// station --on-plug's view of the ports: which --match takes, and which plug is a new board,
// on a sysfs tree of the test's own.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "listed_ports.h"
#include "plug_pattern.h"
#include "plug_watch.h"

namespace {

namespace fs = std::filesystem;

PluggedPort Usb(SerialPortInfo info) { return {"instance", true, std::move(info)}; }

struct MatchCase {
  const char* pattern;
  bool ftdi, uart, cdcWithoutById;  // the three ports below
};

TEST(PlugMatch, EachFormOfPattern) {
  const PluggedPort ftdi = Usb(FtdiAdapter("/dev/ttyUSB0"));
  SerialPortInfo acm;
  acm.Device = "/dev/ttyACM0";
  acm.Name = "ttyACM0";
  acm.VendorId = "2e8a";
  acm.ProductId = "000A";
  acm.Serial = "E66038B7";
  const PluggedPort cdc = Usb(acm);
  SerialPortInfo builtIn;
  builtIn.Device = "/dev/ttyS0";
  builtIn.Name = "ttyS0";
  builtIn.Driver = "serial";
  const PluggedPort uart{"instance", false, builtIn};

  const MatchCase cases[] = {
      {"", true, false, true},  // every USB port, never a built-in UART
      {"usb:0403:6001", true, false, false},
      {"USB:0403:6001", false, false, false},  // the prefix is lower-case, as --port takes it
      {"usb:2E8A:000a", false, false, true},   // hex digits in any case
      {"usb:0403:6015", false, false, false},
      {"usb:A1B2C3", true, false, false},
      {"usb:a1b2c3", false, false, false},  // serials are told apart by case
      {"usb:E66038B7", false, false, true},
      {"usb:0403", false, false, false},  // no VID:PID: a serial no port has
      {"usb-FTDI_*", true, false, false},
      {"/dev/serial/by-id/usb-FTDI_FT232R_*-if00-port0", true, false, false},
      {"*A1B2C3*", true, false, false},
      {"*", true, false, false},  // a glob needs a by-id name, which only udev's USB ports have
      {"usb-Prolific*", false, false, false},
      {"ttyUSB0", false, false, false},  // no device names: those are --port's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(PlugMatches(c.pattern, ftdi), c.ftdi);
    EXPECT_EQ(PlugMatches(c.pattern, uart), c.uart);
    EXPECT_EQ(PlugMatches(c.pattern, cdc), c.cdcWithoutById);
  }
  EXPECT_NE(PlugPatternProblem(""), "");
  EXPECT_NE(PlugPatternProblem("usb:"), "");
  EXPECT_EQ(PlugPatternProblem("usb:0403:6001"), "");
}

// A sysfs tree with USB adapters on a bus and a 16550, and their device files.
class PluggedTree : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(root); }

  // An adapter's tty in the port of the bus given, as the kernel numbers it this time.
  void Plug(const std::string& tty, const std::string& busPort, int devnum, const std::string& serial) {
    const fs::path usb = roots.Sys / "devices/pci0000:00/usb1" / busPort;
    fs::remove_all(usb);
    fs::create_directories(usb / (busPort + ":1.0") / tty);
    std::ofstream(usb / "idVendor") << "0403\n";
    std::ofstream(usb / "idProduct") << "6001\n";
    std::ofstream(usb / "serial") << serial << "\n";
    std::ofstream(usb / "busnum") << "1\n";
    std::ofstream(usb / "devnum") << devnum << "\n";
    Tty(tty, usb / (busPort + ":1.0") / tty);
  }
  void Uart(const std::string& tty) {
    const fs::path device = roots.Sys / "devices/platform/serial8250" / tty;
    fs::create_directories(device);
    Tty(tty, device);
  }
  void Unplug(const std::string& tty) {
    fs::remove_all(roots.Sys / "class/tty" / tty);
    fs::remove(roots.Dev / tty);
  }
  std::vector<std::string> Names(const std::vector<PluggedPort>& ports) const {
    std::vector<std::string> names;
    for (const auto& port : ports) names.push_back(port.Info.Name);
    return names;
  }

  const fs::path root = fs::temp_directory_path() / ("zelkaro-plug-" + std::to_string(::getpid()));
  const SerialPortRoots roots{root / "sys", root / "dev"};

 private:
  void Tty(const std::string& tty, const fs::path& device) {
    fs::create_directories(roots.Sys / "class/tty" / tty);
    fs::create_directory_symlink(device, roots.Sys / "class/tty" / tty / "device");
    fs::create_directories(roots.Dev);
    std::ofstream(roots.Dev / tty).flush();
  }
};

TEST_F(PluggedTree, EachPlugOnceAndNotThePortsThereAtTheStart) {
  Uart("ttyS0");
  Plug("ttyUSB0", "1-1", 2, "OLD");
  PlugWatch watch("", {}, roots);
  EXPECT_EQ(Names(watch.Poll()), std::vector<std::string>{}) << "there at the start";

  Plug("ttyUSB1", "1-2", 3, "NEW");
  const auto first = watch.Poll();
  ASSERT_EQ(Names(first), std::vector<std::string>{"ttyUSB1"});
  EXPECT_EQ(first[0].Info.Serial, "NEW");
  EXPECT_TRUE(first[0].Usb);
  EXPECT_EQ(Names(watch.Poll()), std::vector<std::string>{}) << "still plugged in";

  // Out and in again between two polls: the bus gave it a new number, so it is a new board.
  Unplug("ttyUSB1");
  Plug("ttyUSB1", "1-2", 4, "NEW");
  EXPECT_EQ(Names(watch.Poll()), std::vector<std::string>{"ttyUSB1"});

  // Out, seen gone, and in again with the number it had.
  Unplug("ttyUSB0");
  EXPECT_EQ(Names(watch.Poll()), std::vector<std::string>{});
  Plug("ttyUSB0", "1-1", 2, "OLD");
  EXPECT_EQ(Names(watch.Poll()), std::vector<std::string>{"ttyUSB0"});
  EXPECT_EQ(Names(watch.Poll()), std::vector<std::string>{});
}

TEST_F(PluggedTree, APortThereAtTheStartThatPortNamesIsFlashedWhateverTheMatch) {
  Uart("ttyS0");
  Plug("ttyUSB0", "1-1", 2, "A1");
  Plug("ttyUSB1", "1-2", 3, "B2");
  PlugWatch watch("usb:B2", {(roots.Dev / "ttyS0").string()}, roots);
  EXPECT_EQ(Names(watch.Poll()), std::vector<std::string>{"ttyS0"});
  EXPECT_EQ(Names(watch.Poll()), std::vector<std::string>{});
  Plug("ttyUSB2", "1-3", 5, "C3");
  Plug("ttyUSB3", "1-4", 6, "B2");
  EXPECT_EQ(Names(watch.Poll()), std::vector<std::string>{"ttyUSB3"}) << "only what --match takes";
}

}  // namespace
