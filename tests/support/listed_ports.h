// Ports as the system lists them, for the window's port menus: an FTDI adapter on whatever
// device the test gives it (a simulator's pseudo-terminal).
#pragma once

#include <string>

#include "programming/serial_ports.h"

inline SerialPortInfo FtdiAdapter(const std::string& device, const std::string& name = "ttyUSB0") {
  SerialPortInfo port;
  port.Device = device;
  port.Name = name;
  port.ById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
  port.Driver = "ftdi_sio";
  port.VendorId = "0403";
  port.ProductId = "6001";
  port.Manufacturer = "FTDI";
  port.Product = "FT232R USB UART";
  port.Serial = "A1B2C3";
  return port;
}
