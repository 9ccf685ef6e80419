// station --on-plug on Windows: the ports with their Plug and Play device instances, woken by
// the device notifications of COM port interfaces. CM_Register_Notification is looked up when
// the station starts: systems without it (before Windows 8, and wine) get the slow poll alone.
// clang-format off
#include <initguid.h>  // first: the GUIDs and property keys used here are defined in this file
#include <windows.h>  // with winioctl.h: GUID_DEVINTERFACE_COMPORT
#include <cfgmgr32.h>
#include <devpkey.h>
#include <shlwapi.h>
// clang-format on

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "plug_identity.h"
#include "plug_ports.h"
#include "serial/com_port_name.h"
#include "serial/wide_text.h"

namespace {

namespace fs = std::filesystem;

std::optional<fs::path> TestFolder() {
  const wchar_t* folder = _wgetenv(L"ZELKARO_TEST_PLUG_DIR");
  if (folder == nullptr || *folder == L'\0') return std::nullopt;
  return fs::path(folder);
}

// The instance IDs from the device up to the root of the device tree.
std::vector<std::string> InstanceChain(const std::string& instanceId, DEVINST& node) {
  std::vector<std::string> chain{instanceId};
  std::wstring id = Widen(instanceId);
  if (CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) {
    node = 0;
    return chain;
  }
  for (DEVINST at = node, parent = 0; CM_Get_Parent(&parent, at, 0) == CR_SUCCESS; at = parent) {
    wchar_t parentId[MAX_DEVICE_ID_LEN] = {};
    if (CM_Get_Device_IDW(parent, parentId, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) break;
    chain.push_back(Narrow(parentId));
  }
  return chain;
}

// When the device last arrived, which sets one plug apart from the next of the same adapter;
// empty where Windows does not keep it.
std::string ArrivalOf(DEVINST node) {
  if (node == 0) return {};
  FILETIME arrived{};
  DEVPROPTYPE type = 0;
  ULONG size = sizeof arrived;
  if (CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_LastArrivalDate, &type, reinterpret_cast<BYTE*>(&arrived), &size,
                               0) != CR_SUCCESS ||
      type != DEVPROP_TYPE_FILETIME)
    return {};
  return std::to_string((static_cast<unsigned long long>(arrived.dwHighDateTime) << 32) | arrived.dwLowDateTime);
}

void TakeIdentity(PluggedPort& port, const std::vector<std::string>& chain) {
  const PlugIdentity identity = IdentityOfInstanceChain(chain);
  port.Usb = identity.Usb;
  if (!identity.VendorId.empty()) {
    port.Info.VendorId = identity.VendorId;
    port.Info.ProductId = identity.ProductId;
  }
  if (!identity.Serial.empty()) port.Info.Serial = identity.Serial;
}

// The tests' folder: a file NAME.plug holding a COM port's name, an instance ID and a friendly
// name, a line each, stands for a port Plug and Play would list; made again, it is a new plug.
// (A file cannot be named COMn: Windows takes that name for the device, in every folder.)
std::vector<PluggedPort> FilesIn(const fs::path& folder) {
  std::vector<PluggedPort> ports;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::error_code statError;
    if (entry.path().extension() != ".plug" || !entry.is_regular_file(statError)) continue;
    std::ifstream in(entry.path());
    std::string lines[3];
    for (auto& line : lines) {
      std::getline(in, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    const std::string com = ComPortName(lines[0]);
    if (com.empty()) continue;
    PluggedPort port;
    port.Info.Device = port.Info.Name = com;
    port.Info.InstanceId = lines[1];
    port.Info.FriendlyName = lines[2];
    TakeIdentity(port, {lines[1]});
    // To the 100 ns, where the C library's stat gives whole seconds.
    WIN32_FILE_ATTRIBUTE_DATA file{};
    GetFileAttributesExW(entry.path().c_str(), GetFileExInfoStandard, &file);
    const auto written = (static_cast<unsigned long long>(file.ftLastWriteTime.dwHighDateTime) << 32) |
                         file.ftLastWriteTime.dwLowDateTime;
    port.Instance = com + " " + lines[1] + " " + entry.path().filename().string() + " " + std::to_string(written);
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return NaturalLess(a.Info.Name, b.Info.Name); });
  return ports;
}

// "COM5" of "COM5", "com5" or "\\.\COM5"; empty for a name of no COM port.
std::string ComOf(const std::string& device) {
  if (const auto number = ComDevicePathNumber(device)) return "COM" + std::to_string(*number);
  return ComPortName(device);
}

using RegisterNotification = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK, PHCMNOTIFICATION);
using UnregisterNotification = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

DWORD CALLBACK OnPortInterface(HCMNOTIFICATION, PVOID event, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA, DWORD) {
  if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL || action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL)
    SetEvent(static_cast<HANDLE>(event));
  return ERROR_SUCCESS;
}

}  // namespace

bool PlugGlobMatches(const std::string& pattern, const PluggedPort& port) {
  // Only USB ports, as on Linux, where only they have by-id names: "*" never takes COM1.
  if (!port.Usb || port.Info.FriendlyName.empty()) return false;
  return PathMatchSpecW(Widen(port.Info.FriendlyName).c_str(), Widen(pattern).c_str()) != FALSE;
}

// A COM port interface is announced once its driver has it ready.
bool PlugMayOpen(const PluggedPort&) { return true; }

bool SamePortDevice(const std::string& a, const std::string& b) {
  const std::string comA = ComOf(a);
  return !comA.empty() && comA == ComOf(b);
}

std::vector<PluggedPort> ListPluggedPorts(const SerialPortRoots& roots) {
  if (const auto folder = TestFolder()) return FilesIn(*folder);
  std::vector<PluggedPort> ports;
  for (auto& info : ListSerialPorts(roots)) {
    PluggedPort port;
    port.Info = std::move(info);
    if (port.Info.InstanceId.empty()) {
      port.Instance = port.Info.Device;  // a port Plug and Play does not know: no USB adapter's
    } else {
      DEVINST node = 0;
      TakeIdentity(port, InstanceChain(port.Info.InstanceId, node));
      port.Instance = port.Info.Device + " " + port.Info.InstanceId + " " + ArrivalOf(node);
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

struct PortChanges::State {
  HANDLE Changed = nullptr;  // auto-reset; set by the notification's callback
  HANDLE FolderChange = INVALID_HANDLE_VALUE;
  HCMNOTIFICATION Notification = nullptr;
  UnregisterNotification Unregister = nullptr;
};

PortChanges::PortChanges() : state_(std::make_unique<State>()) {
  if (const auto folder = TestFolder()) {
    state_->FolderChange = FindFirstChangeNotificationW(folder->c_str(), FALSE,
                                                        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
    return;
  }
  const HMODULE cfgmgr = GetModuleHandleW(L"cfgmgr32.dll");
  if (cfgmgr == nullptr) return;
  const auto registerNotification =
      reinterpret_cast<RegisterNotification>(reinterpret_cast<void*>(GetProcAddress(cfgmgr, "CM_Register_Notification")));
  state_->Unregister = reinterpret_cast<UnregisterNotification>(
      reinterpret_cast<void*>(GetProcAddress(cfgmgr, "CM_Unregister_Notification")));
  if (registerNotification == nullptr || state_->Unregister == nullptr) return;
  state_->Changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (state_->Changed == nullptr) return;
  CM_NOTIFY_FILTER filter{};
  filter.cbSize = sizeof filter;
  filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
  filter.u.DeviceInterface.ClassGuid = GUID_DEVINTERFACE_COMPORT;
  if (registerNotification(&filter, state_->Changed, OnPortInterface, &state_->Notification) != CR_SUCCESS) {
    state_->Notification = nullptr;
    CloseHandle(state_->Changed);
    state_->Changed = nullptr;
  }
}

PortChanges::~PortChanges() {
  // Unregistering waits for a callback under way, which may still set the event.
  if (state_->Notification != nullptr) state_->Unregister(state_->Notification);
  if (state_->Changed != nullptr) CloseHandle(state_->Changed);
  if (state_->FolderChange != INVALID_HANDLE_VALUE) FindCloseChangeNotification(state_->FolderChange);
}

WakeHandle PortChanges::Wake() const {
  if (state_->FolderChange != INVALID_HANDLE_VALUE) return state_->FolderChange;
  return state_->Changed != nullptr ? state_->Changed : NoWake;
}

void PortChanges::Drain() {
  if (state_->FolderChange != INVALID_HANDLE_VALUE) FindNextChangeNotification(state_->FolderChange);
}
