// Why this user may not open a device file, in words that say what to do about it. Decided from
// the file's owner, group and mode and the user's groups, without opening the device.
#pragma once

#include <string>

struct PermissionFacts {
  std::string Device;        // the path as the user named it
  bool Exists = false;
  bool MayOpen = false;      // access(2) for reading and writing
  unsigned Mode = 0;         // the permission bits
  std::string Owner;         // user name, or the number when it has none
  std::string Group;         // group name, or the number
  bool GroupIsRoot = false;  // gid 0: no group a user should be added to
  bool InGroupNow = false;   // the group is among this login's groups
  bool ListedInGroup = false;  // /etc/group (or the user's primary group) has the user in it
};

// The facts for one device path; a missing file has Exists false.
PermissionFacts ReadPermissionFacts(const std::string& device);

// Empty when the user may open the device (or it does not exist); otherwise the reason and the
// fix: "/dev/ttyUSB0 belongs to group dialout: `sudo adduser $USER dialout`, then log in again".
std::string PermissionReason(const PermissionFacts& facts);
