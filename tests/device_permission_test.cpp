// What a user is told when a device refuses them: the group and the command that fixes it, a
// new login when the group was joined after this one began, root-only devices as such.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "serial/device_permission.h"
#include "test_support.h"

namespace {

// Makes up the facts by hand, so that the wording can be tested without a device or real groups.
// MayOpen keeps its default; a test that needs it true sets it afterwards. The expected texts
// below rely on the fixed device path.
PermissionFacts Facts(unsigned mode, const char* owner, const char* group, bool inGroupNow, bool listedInGroup) {
  PermissionFacts facts;
  facts.Device = "/dev/ttyUSB0";
  facts.Exists = true;
  facts.Mode = mode;
  facts.Owner = owner;
  facts.Group = group;
  facts.GroupIsRoot = std::string(group) == "root";
  facts.InGroupNow = inGroupNow;
  facts.ListedInGroup = listedInGroup;
  return facts;
}

TEST(DevicePermission, TheReasonNamesTheGroupAndTheFix) {
  struct Case {
    const char* name;
    PermissionFacts facts;
    const char* reason;
  };
  // The mode decides whom the text names. With 0660 the group may read and write, so joining it
  // helps, unless the group is root. With 0640 the group may only read, so joining would not be
  // enough and the text names the owner instead. With 0000 not even the owner has a permission
  // bit, so it names nobody.
  const Case cases[] = {
      {"NotInTheGroup", Facts(0660, "root", "dialout", false, false),
       "/dev/ttyUSB0 belongs to group dialout: `sudo adduser $USER dialout`, then log in again"},
      {"AnotherGroup", Facts(0660, "root", "uucp", false, false),
       "/dev/ttyUSB0 belongs to group uucp: `sudo adduser $USER uucp`, then log in again"},
      {"JoinedAfterThisLogin", Facts(0660, "root", "dialout", false, true),
       "/dev/ttyUSB0 belongs to group dialout: you were added to it after this login began; log in again"},
      {"OnlyRoot", Facts(0600, "root", "root", false, false), "only root may open /dev/ttyUSB0"},
      {"GroupRootIsNoGroupToJoin", Facts(0660, "root", "root", false, false), "only root may open /dev/ttyUSB0"},
      {"GroupMayOnlyRead", Facts(0640, "root", "dialout", false, false), "only root may open /dev/ttyUSB0"},
      {"AnotherUsersDevice", Facts(0600, "alice", "alice", false, false), "only alice may open /dev/ttyUSB0"},
      {"InTheGroupAndStillRefused", Facts(0660, "root", "dialout", true, true),
       "/dev/ttyUSB0 belongs to group dialout, which you are in, but it still refuses you"},
      {"Nobody", Facts(0000, "root", "dialout", false, false), "nobody may open /dev/ttyUSB0 (mode 0000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PermissionReason(c.facts), c.reason);
  }
}

TEST(DevicePermission, NoReasonWhenThereIsNothingToFix) {
  PermissionFacts allowed = Facts(0660, "root", "dialout", true, true);
  // The other facts equal those of the InTheGroupAndStillRefused row, so MayOpen alone turns that
  // text into an empty one.
  allowed.MayOpen = true;
  EXPECT_EQ(PermissionReason(allowed), "");
  PermissionFacts missing = Facts(0660, "root", "dialout", false, false);
  // Again one fact makes the difference: with Exists true these are the facts of the NotInTheGroup
  // row.
  missing.Exists = false;
  EXPECT_EQ(PermissionReason(missing), "") << "a missing device is not a permission problem";
}

TEST(DevicePermission, FactsOfARealFile) {
  TempDir dir;
  const auto file = dir.Write("ttyFAKE", "");
  // 0260 gives the owner write only and the group read and write. Unix applies the owner's bits to
  // the owner and does not fall back to the group's, so membership does not help here. Setting the
  // mode with chmod keeps the umask out of it.
  ASSERT_EQ(::chmod(file.c_str(), 0260), 0);
  const PermissionFacts facts = ReadPermissionFacts(file.string());
  EXPECT_TRUE(facts.Exists);
  EXPECT_EQ(facts.Device, file.string());
  EXPECT_EQ(facts.Mode, 0260u);
  EXPECT_EQ(facts.Owner, ::getpwuid(::getuid())->pw_name);
  const group* own = ::getgrgid(::getegid());
  // getgrgid returns null for a group id without an entry, so the test stops here before reading
  // the name.
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(facts.Group, own->gr_name);
  EXPECT_TRUE(facts.InGroupNow) << "a file we made has our group";
  EXPECT_EQ(facts.MayOpen, ::geteuid() == 0) << "0260: the owner may not read it (its group may), root may";

  // This path was never created, though its directory exists; a missing file must come back as
  // facts that say so, and as not openable.
  const PermissionFacts missing = ReadPermissionFacts((dir.Path() / "gone").string());
  EXPECT_FALSE(missing.Exists);
  EXPECT_FALSE(missing.MayOpen);
}

}  // namespace
