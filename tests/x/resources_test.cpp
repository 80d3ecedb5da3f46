// What the program's start-up leaves in the server for good: nothing but what it keeps using.
#include "app_fixture.h"

#include "shell/icon.h"
#include "support/resources.h"

namespace {

using IconResources = QuarnApp;

// The start-up makes the icon once; what it leaves in the server stays for the whole run, so each
// making of it must leave exactly the two pixmaps that the shell's hints name.
TEST_F(IconResources, MakingTheIconLeavesItsTwoPixmapsAndNothingElse) {
  Start();
  const Window own = XtWindow(toplevel_);
  std::map<std::string, int> expected = ClientResources(display(), own);
  ASSERT_GT(expected.count("PIXMAP"), 0u) << "the server tells no resources of the program's";
  expected["PIXMAP"] += 2;
  SetIcon(toplevel_);
  XSync(display(), False);
  EXPECT_EQ(ClientResources(display(), own), expected) << Describe(ClientResources(display(), own));
}

} // namespace
