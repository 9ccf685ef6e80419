// The port list read from a small sysfs and /dev made by the test: which ttys are ports, what is
// behind each, and which port a remembered identity finds after the adapter comes back.
#ifdef _WIN32
#include <windows.h>
// clang-format off
#include <setupapi.h>
#include <devguid.h>
// clang-format on
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "programming/serial_ports.h"
#include "programming/usb_instance_id.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(UsbInstanceId, WhatEachFormTells) {
  struct Case {
    const char* id;
    UsbInstanceId expected;
  };
  // Ids come back in lower case whatever the input's case (VID_1A86 gives 1a86), a last part with
  // '&' in it is no serial, and the FTDIBUS serial loses its last letter (FT4ABCDEA gives
  // FT4ABCDE). An id cut short gives three empty strings, not a partial vendor.
  const Case cases[] = {
      {"USB\\VID_0403&PID_6001\\A1B2C3", {"0403", "6001", "A1B2C3"}},
      {"usb\\vid_2341&pid_0043\\75735323", {"2341", "0043", "75735323"}},
      {"USB\\VID_1A86&PID_7523\\5&1A2B3C4D&0&2", {"1a86", "7523", ""}},  // no serial: Windows made one up
      {"FTDIBUS\\VID_0403+PID_6010+FT4ABCDEA\\0000", {"0403", "6010", "FT4ABCDE"}},
      {"USB\\VID_10C4&PID_EA60&MI_00\\6&2F4E1A&0&0000", {"10c4", "ea60", ""}},
      {"ACPI\\PNP0501\\1", {"", "", ""}},  // a built-in UART
      {"USB\\VID_04\\X", {"", "", ""}},     // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const UsbInstanceId id = ParseUsbInstanceId(c.id);
    EXPECT_EQ(id.VendorId, c.expected.VendorId);
    EXPECT_EQ(id.ProductId, c.expected.ProductId);
    EXPECT_EQ(id.Serial, c.expected.Serial);
  }
}

TEST(SerialPortOrder, NumbersCountAsNumbers) {
  std::vector<std::string> names = {"ttyUSB10", "ttyS10", "ttyACM0", "ttyS2", "ttyUSB9", "COM10", "COM2"};
  // Compared character by character, ttyUSB10 would come before ttyUSB9 because '1' is less than
  // '9'. The text before the number still decides first: ttyS10 stays ahead of ttyUSB9.
  std::sort(names.begin(), names.end(), NaturalLess);
  EXPECT_EQ(names, (std::vector<std::string>{"COM2", "COM10", "ttyACM0", "ttyS2", "ttyS10", "ttyUSB9", "ttyUSB10"}));
}

TEST(SerialPortDescription, WhatTheSystemKnowsInOneLine) {
  SerialPortInfo windowsFtdi;
  windowsFtdi.FriendlyName = "USB Serial Port (COM5)";
  windowsFtdi.Driver = "FTDIBUS";
  windowsFtdi.VendorId = "0403";
  windowsFtdi.ProductId = "6001";
  windowsFtdi.Manufacturer = "FTDI";
  windowsFtdi.Serial = "A1B2C3";
  SerialPortInfo linuxAcm;
  linuxAcm.Driver = "cdc_acm";
  linuxAcm.VendorId = "2341";
  linuxAcm.ProductId = "0043";
  linuxAcm.Product = "Arduino Uno";
  SerialPortInfo uart;
  uart.Driver = "serial";
  // An empty field leaves out its part together with the comma and label, so a port with nothing
  // known gives an empty string, not a row of separators.
  const std::pair<SerialPortInfo, const char*> cases[] = {
      {windowsFtdi, "USB Serial Port (COM5), USB 0403:6001 FTDI, serial A1B2C3, driver FTDIBUS"},
      {linuxAcm, "USB 2341:0043 Arduino Uno, driver cdc_acm"},
      {uart, "driver serial"},
      {SerialPortInfo{}, ""},
  };
  for (const auto& [port, description] : cases) EXPECT_EQ(PortDescription(port), description);
}

#ifndef _WIN32

// A sysfs and /dev in the shape the kernel and udev make them, with the links relative as theirs.
class FakeMachine {
 public:
  FakeMachine() {
    fs::create_directories(Sys() / "class" / "tty");
    fs::create_directories(Dev() / "serial" / "by-id");
    Driver("serial-base", "port");
    Driver("serial-base", "ctrl");
    Driver("pnp", "serial");
  }
  fs::path Sys() const { return dir_.Path() / "sys"; }
  fs::path Dev() const { return dir_.Path() / "dev"; }
  SerialPortRoots Roots() const { return {Sys(), Dev()}; }

  // A built-in UART as current kernels show it: the tty's device is the serial core's port,
  // under its controller, under the UART's own device.
  void Uart(const std::string& name, int type) {
    // substr(4) drops the ttyS prefix, so ttyS10 gets the directory 00:0/10 and each UART its own
    // device tree. A name shorter than four characters throws.
    const fs::path uart = Sys() / "devices/pnp0/00:0" / name.substr(4);
    const fs::path port = uart / "ctrl" / "port";
    fs::create_directories(port);
    // All three nested devices get a driver link, but the list must report the outermost one,
    // serial, and not port or ctrl from the serial core.
    Bind(uart, "pnp", "serial");
    Bind(uart / "ctrl", "serial-base", "ctrl");
    Bind(port, "serial-base", "port");
    Tty(name, port, type);
  }

  // A USB adapter: the USB device with its strings, an interface, the driver's port.
  void Usb(const std::string& name, const std::string& bus, const std::string& driver, const std::string& vendor,
           const std::string& product, const std::string& serial, int interface = 0, bool portDevice = true) {
    // Two calls with the same bus build two interfaces of one adapter: the directory is kept and
    // its strings are written again. Separate adapters need separate bus names.
    const fs::path device = Sys() / "devices/pci0000:00/0000:00:14.0/usb1" / bus;
    fs::create_directories(device);
    Write(device / "idVendor", vendor);
    Write(device / "idProduct", product);
    Write(device / "manufacturer", "FTDI");
    Write(device / "product", "FT232R USB UART");
    if (!serial.empty()) Write(device / "serial", serial);
    const fs::path usbInterface = device / (bus + ":1." + std::to_string(interface));
    // With a port device the tty hangs below the interface, as in 1-1:1.0/ttyUSB0, and the USB
    // strings lie two levels up. Without one it hangs on the interface itself, 1-2:1.0, one level
    // below the strings, and the driver is bound on the usb bus.
    const fs::path port = portDevice ? usbInterface / name : usbInterface;
    fs::create_directories(port);
    Bind(portDevice ? port : usbInterface, portDevice ? "usb-serial" : "usb", driver);
    Tty(name, port, 0);
  }

  // A tty with a class entry and a node in /dev but no device link and no driver, so it must not
  // be taken for a port.
  void Virtual(const std::string& name) {
    const fs::path node = Sys() / "devices/virtual/tty" / name;
    fs::create_directories(node);
    // A relative target counts from the directory that holds the link, so from class/tty it reads
    // ../../devices/virtual/tty/tty0.
    fs::create_directory_symlink(fs::relative(node, Sys() / "class" / "tty"), Sys() / "class" / "tty" / name);
    Write(Dev() / name, "");
  }

  void ById(const std::string& link, const std::string& tty) {
    fs::create_symlink("../../" + tty, Dev() / "serial" / "by-id" / link);
  }

  // The adapter unplugged: its tty, its device node and its by-id link go.
  void Unplug(const std::string& name) {
    fs::remove(Sys() / "class" / "tty" / name);
    fs::remove(Dev() / name);
    for (const auto& link : fs::directory_iterator(Dev() / "serial" / "by-id"))
      if (fs::read_symlink(link.path()).filename() == name) fs::remove(link.path());
    // This takes away the tree of every USB adapter, not only the named one. The others keep class
    // links that lead nowhere until they are unplugged too; fs::remove then still works, as it
    // removes the link and does not follow it.
    fs::remove_all(Sys() / "devices/pci0000:00");
  }

 private:
  // The line end has to be stripped by the reader, since the expected values hold none.
  static void Write(const fs::path& file, const std::string& line) { std::ofstream(file) << line << "\n"; }

  void Driver(const std::string& bus, const std::string& name) {
    fs::create_directories(Sys() / "bus" / bus / "drivers" / name);
  }
  // The device directory must exist, as the link is made inside it, and can be bound only once: a
  // second driver link there throws.
  void Bind(const fs::path& device, const std::string& bus, const std::string& name) {
    Driver(bus, name);
    fs::create_directory_symlink(fs::relative(Sys() / "bus" / bus / "drivers" / name, device), device / "driver");
  }
  void Tty(const std::string& name, const fs::path& device, int type) {
    const fs::path node = device / "tty" / name;
    fs::create_directories(node);
    // Three steps up from device/tty/name is the directory that holds the device, so the device's
    // own name is added to come back to it: from 1-1:1.0/ttyUSB0/tty/ttyUSB0 the link reads
    // ../../../ttyUSB0.
    fs::create_directory_symlink("../../../" + device.filename().string(), node / "device");
    // The type that Usb passes is not written for its ttyUSB and ttyACM names; only a UART is
    // judged by it.
    if (name.starts_with("ttyS")) Write(node / "type", std::to_string(type));
    fs::create_directory_symlink(fs::relative(node, Sys() / "class" / "tty"), Sys() / "class" / "tty" / name);
    Write(Dev() / name, "");
  }

  TempDir dir_;
};

// gtest builds a new fixture for each test, so a test may unplug and add adapters without another
// one seeing it.
class SerialPortList : public ::testing::Test {
 protected:
  // Of these seven ttys four are ports: ttyS1 drops out for its type 0, tty0 and ptmx for having
  // no device.
  void SetUp() override {
    machine.Uart("ttyS0", 4);
    machine.Uart("ttyS1", 0);  // no UART behind it
    machine.Uart("ttyS10", 4);
    machine.Virtual("tty0");
    machine.Virtual("ptmx");
    machine.Usb("ttyUSB0", "1-1", "ftdi_sio", "0403", "6001", "A1B2C3");
    machine.ById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "ttyUSB0");
    machine.Usb("ttyACM0", "1-2", "cdc_acm", "2341", "0043", "75735323", 0, false);
  }
  std::string Dev(const std::string& name) const { return (machine.Dev() / name).string(); }
  std::string ById(const std::string& name) const { return (machine.Dev() / "serial" / "by-id" / name).string(); }

  FakeMachine machine;
};

TEST_F(SerialPortList, EveryPortWithWhatIsBehindIt) {
  const auto ports = ListSerialPorts(machine.Roots());
  struct Expected {
    std::string Name, ById, Driver, VendorId, ProductId, Manufacturer, Product, Serial;
  };
  const Expected expected[] = {
      {"ttyACM0", "", "cdc_acm", "2341", "0043", "FTDI", "FT232R USB UART", "75735323"},
      {"ttyS0", "", "serial", "", "", "", "", ""},
      {"ttyS10", "", "serial", "", "", "", "", ""},
      {"ttyUSB0", ById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"), "ftdi_sio", "0403", "6001", "FTDI",
       "FT232R USB UART", "A1B2C3"},
  };
  // A wrong count has to end the test here, because the loop indexes expected by the position in
  // ports.
  ASSERT_EQ(ports.size(), std::size(expected));
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const auto& port = ports[i];
    const auto& want = expected[i];
    SCOPED_TRACE(want.Name);
    EXPECT_EQ(port.Name, want.Name);
    EXPECT_EQ(port.Device, Dev(want.Name));
    EXPECT_EQ(port.ById, want.ById);
    EXPECT_EQ(port.Driver, want.Driver);
    EXPECT_EQ(port.VendorId, want.VendorId);
    EXPECT_EQ(port.ProductId, want.ProductId);
    EXPECT_EQ(port.Manufacturer, want.Manufacturer);
    EXPECT_EQ(port.Product, want.Product);
    EXPECT_EQ(port.Serial, want.Serial);
    EXPECT_TRUE(port.FriendlyName.empty());
  }
}

TEST_F(SerialPortList, IdentityPrefersWhatSurvivesReplugging) {
  const auto ports = ListSerialPorts(machine.Roots());
  // The indices follow the sorted list: ttyACM0, ttyS0, ttyS10, ttyUSB0. ttyUSB0 has both a by-id
  // link and a serial, and the link wins; ttyACM0 has only the serial; a UART has neither and
  // falls back to its device path.
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(PortIdentity(ports[0]), "usb:75735323");
  EXPECT_EQ(PortIdentity(ports[1]), Dev("ttyS0"));
  EXPECT_EQ(PortIdentity(ports[3]), ById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"));
}

TEST_F(SerialPortList, ARememberedIdentityFindsTheAdapterUnderItsNewNumber) {
  // The last port in sorted order is ttyUSB0, so the remembered identity is its by-id path, which
  // does not contain the tty's number.
  const std::string remembered = PortIdentity(ListSerialPorts(machine.Roots()).back());
  machine.Unplug("ttyUSB0");
  machine.Unplug("ttyACM0");
  EXPECT_TRUE(FindListedPorts(ListSerialPorts(machine.Roots()), remembered).empty()) << "unplugged";
  EXPECT_TRUE(FindListedPorts(ListSerialPorts(machine.Roots()), "usb:A1B2C3").empty());

  // Plugged in again while another adapter took ttyUSB0.
  machine.Usb("ttyUSB0", "1-3", "ch341", "1a86", "7523", "");
  // The same bus position and serial as before under a new name, while ttyUSB0 now belongs to a
  // ch341 without a serial. An identity tied to the number would find the wrong adapter.
  machine.Usb("ttyUSB1", "1-1", "ftdi_sio", "0403", "6001", "A1B2C3");
  machine.ById("usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", "ttyUSB1");
  const auto ports = ListSerialPorts(machine.Roots());
  struct Case {
    std::string identity;
    std::vector<std::string> devices;
  };
  // A port answers to its by-id path, the bare link name, usb: with its serial, its device path or
  // its bare name. The last two rows guard against empty matching empty: the ch341 has no serial
  // and some ports have no by-id link.
  const Case cases[] = {
      {remembered, {Dev("ttyUSB1")}},
      {"usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0", {Dev("ttyUSB1")}},
      {"usb:A1B2C3", {Dev("ttyUSB1")}},
      {"usb:a1b2c3", {}},  // serials are compared as the adapter reports them
      {Dev("ttyUSB0"), {Dev("ttyUSB0")}},  // a device is a device, whatever is plugged in there
      {"ttyS0", {Dev("ttyS0")}},
      {"usb:", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity);
    std::vector<std::string> devices;
    for (const auto& port : FindListedPorts(ports, c.identity)) devices.push_back(port.Device);
    EXPECT_EQ(devices, c.devices);
  }
}

TEST_F(SerialPortList, OneSerialForTwoPortsOfOneAdapterFindsBoth) {
  // Both calls name bus 1-4, so the ports share one device and its serial and differ only by
  // interface, 1-4:1.0 and 1-4:1.1.
  machine.Usb("ttyUSB4", "1-4", "ftdi_sio", "0403", "6010", "FT4ABCDE", 0);
  machine.Usb("ttyUSB5", "1-4", "ftdi_sio", "0403", "6010", "FT4ABCDE", 1);
  machine.ById("usb-FTDI_Dual_RS232-HS_FT4ABCDE-if00-port0", "ttyUSB4");
  machine.ById("usb-FTDI_Dual_RS232-HS_FT4ABCDE-if01-port0", "ttyUSB5");
  const auto ports = ListSerialPorts(machine.Roots());
  // The serial cannot tell the two apart, so both are returned. The link name carries the
  // interface number and finds exactly one.
  EXPECT_EQ(FindListedPorts(ports, "usb:FT4ABCDE").size(), 2u);
  const auto one = FindListedPorts(ports, "usb-FTDI_Dual_RS232-HS_FT4ABCDE-if01-port0");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Device, Dev("ttyUSB5"));
  EXPECT_EQ(PortIdentity(one[0]), ById("usb-FTDI_Dual_RS232-HS_FT4ABCDE-if01-port0"));
}

TEST_F(SerialPortList, NoSysfsNoPorts) {
  // A missing directory has to give an empty list, not an exception.
  EXPECT_TRUE(ListSerialPorts({machine.Sys() / "missing", machine.Dev()}).empty());
}

#else

// Under wine: the ports in the system's list, HARDWARE\DEVICEMAP\SERIALCOMM, as a driver writes it.
TEST(SystemSerialPorts, APortInTheSystemsListIsListed) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char port[] = "COM47";
  // REG_SZ data includes its terminator: sizeof port is 6 for the five characters of COM47.
  ASSERT_EQ(RegSetValueExA(key, "\\Device\\ZelkaroTest", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port),
            ERROR_SUCCESS);
  const auto ports = ListSerialPorts();
  // The value is deleted before the checks on the list, so a failing one does not leave COM47
  // behind.
  RegDeleteValueA(key, "\\Device\\ZelkaroTest");
  RegCloseKey(key);
  const auto found = FindListedPorts(ports, "COM47");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Device, "COM47");
  EXPECT_EQ(found[0].Name, "COM47");
  EXPECT_TRUE(found[0].MayOpen);
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(),
                             [](const auto& a, const auto& b) { return NaturalLess(a.Name, b.Name); }));
  EXPECT_TRUE(FindListedPorts(ListSerialPorts(), "COM47").empty()) << "gone from the list, gone from ours";
}


// A Plug and Play port whose friendly name holds letters outside ASCII (a German system's "USB
// serial device") is listed with that name in UTF-8, as every text of the program is.
TEST(WindowsPortList, FriendlyNamesAreReadWide) {
  const HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_PORTS, nullptr);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA device{};
  // SetupAPI refuses the structure unless cbSize holds its size.
  device.cbSize = sizeof device;
  ASSERT_TRUE(SetupDiCreateDeviceInfoW(set, L"Ports", &GUID_DEVCLASS_PORTS, nullptr, nullptr, DICD_GENERATE_ID, &device));
  // Until it is registered the device is known only to this set, which ListSerialPorts is not
  // given.
  ASSERT_TRUE(SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr));
  const wchar_t friendly[] = L"Serielles USB-Ger\u00e4t \u2013 Werkbank (COM48)";
  EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(friendly),
                                                sizeof friendly));
  const HKEY key = SetupDiCreateDevRegKeyW(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
  // This call reports failure as INVALID_HANDLE_VALUE, so a test for null would miss it.
  ASSERT_NE(key, INVALID_HANDLE_VALUE);
  const wchar_t name[] = L"COM48";
  RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name);
  RegCloseKey(key);

  // The list is read while the device exists, and the device is removed before the result is
  // checked.
  const auto found = FindListedPorts(ListSerialPorts(), "COM48");
  SetupDiRemoveDevice(set, &device);
  SetupDiDestroyDeviceInfoList(set);
  ASSERT_EQ(found.size(), 1u) << "the device is not listed";
  // In UTF-8 U+00E4 becomes the bytes c3 a4 and U+2013 becomes e2 80 93; a read through a one-byte
  // code page would give other bytes.
  EXPECT_EQ(found[0].FriendlyName, "Serielles USB-Ger\xc3\xa4t \xe2\x80\x93 Werkbank (COM48)");
}

#endif

}  // namespace
