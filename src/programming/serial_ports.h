// The serial ports of this machine as the system names them, read without opening any of them:
// opening a tty raises DTR and RTS for a moment, which resets many boards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct SerialPortInfo {
  std::string Device;        // what PortOpen takes: "/dev/ttyUSB0", "COM5"
  std::string Name;          // the short name a button shows: "ttyUSB0", "COM5"
  std::string ById;          // Linux: "/dev/serial/by-id/usb-FTDI_…-if00-port0", if udev made one
  std::string FriendlyName;  // Windows: "USB Serial Port (COM5)"
  std::string Driver;        // "ftdi_sio", "cdc_acm", "serial", "FTDIBUS"
  std::string VendorId;      // USB, four lower-case hex digits: "0403"
  std::string ProductId;     // "6001"
  std::string Manufacturer;
  std::string Product;
  std::string Serial;        // the USB serial number, if the adapter has one
  bool MayOpen = true;       // Linux: access(2) allows reading and writing
  std::string AccessReason;  // why not, and the fix, when MayOpen is false
  std::string InstanceId;    // Windows: the Plug and Play device instance, "USB\VID_0403&PID_6001\A1B2C3"
};

// Where the Linux list is read from; a test points both at a fixture tree.
struct SerialPortRoots {
  std::filesystem::path Sys = "/sys";
  std::filesystem::path Dev = "/dev";
};

// Every serial port present, in natural order (ttyS2 before ttyS10, COM2 before COM10). Linux:
// the ttys in sysfs with a device behind them (a ttyS* only with a UART). Windows: the system's
// list of serial ports (the roots are not used).
std::vector<SerialPortInfo> ListSerialPorts(const SerialPortRoots& roots = {});

// The name that finds this port again after it is unplugged and plugged in elsewhere: the by-id
// name, else "usb:SERIAL", else the device (which is all a built-in UART has).
std::string PortIdentity(const SerialPortInfo& port);

// The listed ports an identity means: a by-id name (the full path or the name alone),
// "usb:SERIAL" (two ports of one multi-port adapter share a serial: both are returned), a
// device or a short name. Empty when none is plugged in.
std::vector<SerialPortInfo> FindListedPorts(const std::vector<SerialPortInfo>& ports, const std::string& identity);

// The device as PortOpen takes it: on Windows in the device namespace ("\\.\COM10"), which
// COM10 and up need.
std::string PortOpenName(const SerialPortInfo& port);

// What is behind the port, for a tooltip or a listing: "USB Serial Port (COM5), USB 0403:6001
// FTDI FT232R USB UART, serial A1B2C3, driver ftdi_sio"; empty when the system says nothing.
std::string PortDescription(const SerialPortInfo& port);

// "ttyS2" before "ttyS10": the name without its trailing digits, then their value.
bool NaturalLess(const std::string& a, const std::string& b);
