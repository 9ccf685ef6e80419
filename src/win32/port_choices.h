// The port each port button was pointed at, kept across runs next to the last folders under
// HKEY_CURRENT_USER (values "Port1", "Port2"): the port's identity, or none for its own COMn.
#pragma once

#include <string>

class PortChoices {
 public:
  // Key under HKEY_CURRENT_USER; tests give one of their own.
  explicit PortChoices(std::wstring key = L"Software\\Zelkaro") : key_(std::move(key)) {}

  // Empty when none is kept.
  std::string Remembered(int port) const;
  // An empty identity removes the choice. False when the registry refused it.
  bool Remember(int port, const std::string& identity) const;

 private:
  std::wstring key_;
};
