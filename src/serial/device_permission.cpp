/*
 * Splits the question in two: ReadPermissionFacts asks the system about the file and the user, and
 * PermissionReason turns those facts into a sentence without any system call. The group is checked
 * twice, against the running process and against the user database, because a membership added
 * after login shows only in the second.
 */
#include "device_permission.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The name is copied out at once: getpwuid may reuse its entry on the next call, and ListedInGroup
// makes one.
std::string UserName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? std::string(entry->pw_name) : std::to_string(uid);
}

bool InLoginGroups(gid_t gid) {
  // Checked separately, since getgroups returns the supplementary groups and need not include the
  // primary one.
  if (::getgid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// What a new login would give the user: the primary group, and every group listing the user.
bool ListedInGroup(const group& entry) {
  const passwd* user = ::getpwuid(::getuid());
  if (user == nullptr) return false;
  if (user->pw_gid == entry.gr_gid) return true;
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
    if (std::strcmp(*member, user->pw_name) == 0) return true;
  return false;
}

}  // namespace

PermissionFacts ReadPermissionFacts(const std::string& device) {
  PermissionFacts facts;
  facts.Device = device;
  struct stat status{};
  if (::stat(device.c_str(), &status) != 0) return facts;
  facts.Exists = true;
  facts.MayOpen = ::access(device.c_str(), R_OK | W_OK) == 0;
  facts.Mode = status.st_mode & 07777;
  facts.Owner = UserName(status.st_uid);
  facts.GroupIsRoot = status.st_gid == 0;
  facts.InGroupNow = InLoginGroups(status.st_gid);
  if (const group* entry = ::getgrgid(status.st_gid); entry != nullptr) {
    facts.Group = entry->gr_name;
    facts.ListedInGroup = ListedInGroup(*entry);
  } else {
    facts.Group = std::to_string(status.st_gid);
  }
  return facts;
}

std::string PermissionReason(const PermissionFacts& facts) {
  if (!facts.Exists || facts.MayOpen) return {};
  // Both bits are needed, as the port is opened for reading and writing: 0660 passes, 0640 does
  // not.
  const bool groupMayOpen = (facts.Mode & 0060) == 0060;
  if (groupMayOpen && !facts.GroupIsRoot) {
    const std::string belongs = facts.Device + " belongs to group " + facts.Group;
    if (facts.InGroupNow) return belongs + ", which you are in, but it still refuses you";
    if (facts.ListedInGroup) return belongs + ": you were added to it after this login began; log in again";
    return belongs + ": `sudo adduser $USER " + facts.Group + "`, then log in again";
  }
  // Also reached when the group is root's: mode 0660 with owner and group root reads "only root
  // may open".
  if ((facts.Mode & 0600) == 0600) return "only " + facts.Owner + " may open " + facts.Device;
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", facts.Mode);
  return "nobody may open " + facts.Device + " (mode " + mode + ")";
}
