// The access keys both windows give their controls: each command's caption reads as its name
// with one letter marked, no two controls share a key, and a port's name shows an '&' as it is.
#include "window/access_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "programming/command_table.h"
#include "programming/command_texts.h"

namespace {

TEST(AccessKeys, EachControlHasItsOwnKeyAndTheCaptionsReadAsBefore) {
  std::set<char> keys{PortAccessKey(1), PortAccessKey(2)};
  EXPECT_EQ(keys.size(), 2u);
  for (const CommandKind kind : AllCommands()) {
    const std::string caption = CommandCaption(kind);
    EXPECT_EQ(WithoutAccessKey(caption), CommandName(kind)) << caption;
    const char key = AccessKeyOf(caption);
    EXPECT_NE(key, 0) << caption;
    EXPECT_TRUE(keys.insert(key).second) << caption << " shares its key " << key;
  }
}

TEST(AccessKeys, APortsNameKeepsItsAmpersand) {
  for (const std::string name : {"COM1", "R&D bench", "&&", "a&"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(WithoutAccessKey(PortCaption(name)), name);
    EXPECT_EQ(AccessKeyOf(PortCaption(name)), 0) << "no key of its own";
  }
}

}  // namespace
