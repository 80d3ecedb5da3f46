// End to end: where the keyboard focus is. The text field has it from the start, so that a town's
// name can be typed at once; a later map of the window (a restore from an icon) leaves it where
// the user put it.
#include <gtest/gtest.h>

#include "session.h"

#include <algorithm>
#include <csignal>

namespace e2e {
namespace {

class Focus : public QuarnSession {
protected:
  // The pointer over the work area, where no window manager's focus policy is needed: the keys
  // go to quarn's window.
  void PointAtWorkArea() {
    int x = 0, y = 0;
    RootPosition(display_, window_.work_area, &x, &y);
    MovePointer(display_, x + 300, y + 100);
  }
  int WorkWidth() { return Geometry(display_, window_.work_area).width; }
  // Types a name at once and clicks the work area: a town of that name if the text field had
  // the focus.
  void TypeANameAtOnce() {
    PointAtWorkArea();
    for (const char *key : {"e", "l", "m"})
      PressKey(display_, key);
    ClickWork({200, 150});
    const std::vector<Window> towns = WaitForTowns(1);
    ASSERT_EQ(towns.size(), 1u) << "the keys did not reach the text field";
    SyncWith(towns[0], "elm");
    ASSERT_NO_FATAL_FAILURE(Sync());
  }

  // The width once quarn has handled all that was sent.
  int SettledWidth() {
    EXPECT_TRUE(
        WaitUntil([&] { return RestsOver(quarn_->pid(), [&] { XSync(display_, False); }); }));
    return WorkWidth();
  }
};

TEST_F(Focus, ATownsNameCanBeTypedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  TypeANameAtOnce();
}

// A reparenting window manager sends the shell structure events before it is mapped; the focus
// is given at the map all the same.
TEST_F(Focus, ATownsNameCanBeTypedAtOnceUnderAWindowManager) {
  SpawnOptions mwm;
  mwm.argv = {"mwm"};
  mwm.quiet = true;
  mwm.end_with_parent = true;
  const pid_t wm = Spawn(mwm);
  // mwm is ready once it has announced itself on the root window and rests.
  const Atom info = XInternAtom(display_, "_MOTIF_WM_INFO", False);
  ASSERT_TRUE(WaitUntil([&] {
    int count = 0;
    Atom *atoms = XListProperties(display_, DefaultRootWindow(display_), &count);
    const bool announced = atoms && std::find(atoms, atoms + count, info) != atoms + count;
    XFree(atoms);
    return announced && RestsOver(wm, [&] { XSync(display_, False); });
  })) << "mwm did not start";
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NE(Parent(display_, window_.shell), DefaultRootWindow(display_))
      << "mwm did not frame quarn";
  // As a user would, once the window manager has given the new window the focus.
  ASSERT_TRUE(WaitUntil([&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    for (Window w = focus; w > PointerRoot && w != DefaultRootWindow(display_);
         w = Parent(display_, w))
      if (w == window_.shell)
        return true;
    return false;
  })) << "mwm never gave quarn the focus";
  TypeANameAtOnce();
  quarn_.reset();
  EndChild(wm, SIGKILL);
}

TEST_F(Focus, AMapOfTheWindowAgainLeavesItWhereTheUserPutIt) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  const std::vector<Window> scales = Scales();
  ASSERT_EQ(scales.size(), 2u);
  FocusScale(display_, scales[0]);
  PointAtWorkArea();
  // Right steps the width scale by one: the scale has the focus.
  const int before = SettledWidth();
  PressKey(display_, "Right");
  ASSERT_TRUE(WaitForWorkAreaSize(static_cast<unsigned>(before + 1), 1000))
      << "the width scale did not take the focus";
  // Unmapped and mapped again, as an iconify and a restore do.
  XUnmapWindow(display_, window_.shell);
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(display_, window_.shell); }));
  XMapWindow(display_, window_.shell);
  ASSERT_TRUE(WaitUntil([&] { return Viewable(display_, window_.shell); }));
  PointAtWorkArea();
  PressKey(display_, "Right");
  EXPECT_TRUE(WaitForWorkAreaSize(static_cast<unsigned>(before + 2), 1000))
      << "the focus left the width scale";
}

} // namespace
} // namespace e2e
