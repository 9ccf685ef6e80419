// What a Windows device instance ID tells about a USB serial adapter:
// "USB\VID_0403&PID_6001\A1B2C3" (the serial last, when the device has one; Windows makes up an
// ID with '&' in it when not) or FTDI's own "FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000" (the
// serial with the channel letter appended).
#pragma once

#include <string>

struct UsbInstanceId {
  std::string VendorId;   // lower-case hex, "0403"; empty when the ID names none
  std::string ProductId;
  std::string Serial;
};

UsbInstanceId ParseUsbInstanceId(const std::string& instanceId);
