// Which Windows Plug and Play device is behind USB, and its USB identity, from the instance IDs
// of the device and those above it. Plain text: run on Linux and under wine alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plug_identity.h"

namespace {

struct IdentityCase {
  std::vector<std::string> chain;  // the device first, then up
  bool usb;
  const char* vid;
  const char* pid;
  const char* serial;
};

TEST(PlugIdentity, FromTheDeviceAndTheDevicesAboveIt) {
  const IdentityCase cases[] = {
      {{"USB\\VID_0403&PID_6001\\A1B2C3", "USB\\ROOT_HUB30\\4&1", "PCI\\VEN_8086&DEV_A36D\\3&1"}, true, "0403", "6001",
       "A1B2C3"},
      // FTDI's own bus under the USB device.
      {{"FTDIBUS\\VID_0403+PID_6015+DK0AB1CDA\\0000", "USB\\VID_0403&PID_6015\\DK0AB1CD"}, true, "0403", "6015",
       "DK0AB1CD"},
      // A function of a composite device: the serial is the USB device's above it.
      {{"USB\\VID_2E8A&PID_000A&MI_00\\6&2D3C1A2&0&0000", "USB\\VID_2E8A&PID_000A\\E66038B7"}, true, "2e8a", "000a",
       "E66038B7"},
      // No serial anywhere: Windows made up an ID with '&' in it.
      {{"USB\\VID_1A86&PID_7523\\5&1F2E3D4C&0&2", "USB\\ROOT_HUB30\\4&1"}, true, "1a86", "7523", ""},
      // Built-in UARTs and a Bluetooth link: never USB.
      {{"ACPI\\PNP0501\\1", "ACPI\\PNP0A08\\0", "ACPI_HAL\\PNP0C08\\0"}, false, "", "", ""},
      {{"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1&0"}, false, "", "", ""},
      // A USB port whose own ID says nothing, under a USB hub.
      {{"ROOT\\PORTS\\0000", "USB\\ROOT_HUB30\\4&1"}, true, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain.front());
    const PlugIdentity identity = IdentityOfInstanceChain(c.chain);
    EXPECT_EQ(identity.Usb, c.usb);
    EXPECT_EQ(identity.VendorId, c.vid);
    EXPECT_EQ(identity.ProductId, c.pid);
    EXPECT_EQ(identity.Serial, c.serial);
  }
}

}  // namespace
