// The Windows list: the system's COM ports (HARDWARE\DEVICEMAP\SERIALCOMM, and the COMn names
// the object manager holds, which is where wine puts ports mapped after it started) and, where
// Plug and Play knows the device, its friendly name, driver and USB identity (SetupAPI, Ports).
#include <windows.h>
// clang-format off
#include <setupapi.h>
#include <devguid.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "serial/com_port_name.h"
#include "serial/wide_text.h"
#include "serial_ports.h"
#include "usb_instance_id.h"

namespace {

// Each value under this key holds a port name as its data. Entries are made through ports[com], so
// a port that several sources report stays a single entry.
void AddSystemPorts(std::map<std::string, SerialPortInfo>& ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    char name[256];
    // Both lengths are in-out parameters that the call overwrites, so they are set afresh for
    // every value.
    DWORD nameLength = sizeof name;
    BYTE data[256];
    // One byte is held back for the terminator written below, since registry strings need not be
    // stored with one.
    DWORD dataLength = sizeof data - 1;
    DWORD type = 0;
    if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    data[dataLength] = 0;
    const std::string port(reinterpret_cast<const char*>(data));
    if (const std::string com = ComPortName(port); !com.empty()) ports[com].Device = com;
  }
  RegCloseKey(key);
}

// A null device name asks for all names at once: strings that each end in NUL, with an empty one
// closing the list. A failed query returns 0, so the loop adds nothing.
void AddDosDeviceNames(std::map<std::string, SerialPortInfo>& ports) {
  std::vector<char> names(64 * 1024);
  const DWORD length = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
  // Steps over the name and its NUL: "COM1" moves i on by 5.
  for (DWORD i = 0; i < length && names[i] != '\0'; i += static_cast<DWORD>(std::strlen(&names[i])) + 1)
    if (const std::string name = ComPortName(&names[i]); !name.empty()) ports[name].Device = name;
}

// Read wide: the ANSI call would give the code page's bytes ("Serielles USB-Ger\xE4t" on a
// German system), and no letter outside it at all.
std::string DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  // Zero-filled, and the size passed is in bytes and one wchar_t short of the array, so the text
  // stays terminated even if the stored string is not.
  wchar_t text[512] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(text),
                                         sizeof text - sizeof text[0], nullptr) ||
      type != REG_SZ)
    return {};
  text[std::size(text) - 1] = 0;
  return Narrow(text);
}

// Reads the port name from the device's own registry key. It comes back as stored, or empty when
// it cannot be read; the caller puts it through ComPortName.
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  // This call reports failure with INVALID_HANDLE_VALUE, so a test for null would miss it.
  if (key == INVALID_HANDLE_VALUE) return {};
  char name[64];
  DWORD length = sizeof name - 1;
  DWORD type = 0;
  const bool read = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &length) ==
                        ERROR_SUCCESS &&
                    type == REG_SZ;
  RegCloseKey(key);
  if (!read) return {};
  name[length] = 0;
  return name;
}

void AddPlugAndPlayDetails(std::map<std::string, SerialPortInfo>& ports) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA device{};
  // SetupAPI rejects the structure unless its size is set before the first call.
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    const std::string name = ComPortName(PortNameOf(set, device));
    if (name.empty()) continue;  // LPT ports share the class
    // Adds to the entry the earlier sources made, or creates one for a port that only Plug and
    // Play reported.
    SerialPortInfo& port = ports[name];
    port.Device = name;
    port.FriendlyName = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
    port.Driver = DeviceProperty(set, device, SPDRP_SERVICE);
    port.Manufacturer = DeviceProperty(set, device, SPDRP_MFG);
    wchar_t instance[512];
    if (SetupDiGetDeviceInstanceIdW(set, &device, instance, static_cast<DWORD>(std::size(instance)), nullptr)) {
      port.InstanceId = Narrow(instance);
      const UsbInstanceId usb = ParseUsbInstanceId(port.InstanceId);
      port.VendorId = usb.VendorId;
      port.ProductId = usb.ProductId;
      port.Serial = usb.Serial;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

// The map keyed by port name merges the three sources: the first two supply bare names, the last
// fills in the details.
std::vector<SerialPortInfo> ListSerialPorts(const SerialPortRoots&) {
  std::map<std::string, SerialPortInfo> byName;
  AddSystemPorts(byName);
  AddDosDeviceNames(byName);
  AddPlugAndPlayDetails(byName);
  std::vector<SerialPortInfo> ports;
  for (auto& [name, port] : byName) {
    // Name is set only here, from the key, whichever source found the port.
    port.Name = name;
    ports.push_back(std::move(port));
  }
  // The map yields plain text order, with COM10 before COM2, so the list is sorted again by
  // number.
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return NaturalLess(a.Name, b.Name); });
  return ports;
}
