// What a COM port name is, decided once for every front end, the serial unit and the Linux
// stand-ins: COM1 to COM255, "com" in any case, the number without a leading zero.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The port's number, or nullopt when the name is no COM port name ("COM0", "COM03", "COM256", "COMx").
std::optional<int> ComPortNumber(std::string_view name);
// The name as Zelkaro writes it: "COM3" for "com3"; empty when the name is no COM port name.
std::string ComPortName(std::string_view name);
// Windows' device path of a COM port name, "\\.\COM10": bare names open only up to COM9.
std::string ComDevicePath(std::string_view name);
// The number of a Windows device path "\\.\COMn" under the same rule, or nullopt.
std::optional<int> ComDevicePathNumber(std::string_view path);
