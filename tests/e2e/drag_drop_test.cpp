// Motif's drag and drop into the text field, which shares its start-up with the keyboard's
// bindings: a town's label dragged with button 2 onto the text field becomes its text.
#include "session.h"
#include "support/process.h"

namespace e2e {
namespace {

class DragAndDrop : public QuarnSession {
protected:
  // No client holds the pointer: the test's own grab of it succeeds.
  bool PointerFree() {
    if (XGrabPointer(display_, DefaultRootWindow(display_), False, 0, GrabModeAsync, GrabModeAsync,
                     0, 0, CurrentTime) != GrabSuccess)
      return false;
    XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
    return true;
  }
};

TEST_F(DragAndDrop, ATownDroppedOnTheTextFieldGivesItsName) {
  Launch();
  const std::vector<Window> towns = PlaceTowns({{"Alder", {40, 40}}});
  ASSERT_EQ(towns.size(), 1u);
  const Box field = Geometry(display_, window_.text_field);
  const Pixels empty = Grab(display_, window_.text_field, 0, 0, field.width, field.height);

  int from_x, from_y, to_x, to_y;
  RootPosition(display_, towns[0], &from_x, &from_y);
  RootPosition(display_, window_.text_field, &to_x, &to_y);
  from_x += 8, from_y += 8, to_x += field.width / 2, to_y += field.height / 2;
  MovePointer(display_, from_x, from_y);
  PressButton(display_, 2);
  // The drag starts once the pointer has moved a few pixels with the button held; quarn takes
  // the motions in turn, as it spins through them while the drag lasts.
  for (int step = 1; step <= 20; ++step)
    MovePointer(display_, from_x + (to_x - from_x) * step / 20,
                from_y + (to_y - from_y) * step / 20);
  ReleaseButton(display_, 2);
  ASSERT_TRUE(WaitUntil([&] {
    return Grab(display_, window_.text_field, 0, 0, field.width, field.height).values !=
           empty.values;
  })) << "nothing was dropped on the text field";
  // The drop is over once the drag has let the pointer go and quarn waits for events again.
  ASSERT_TRUE(WaitUntil([&] { return PointerFree() && WaitsForEvents(quarn_->pid()); }))
      << "the drop did not end";

  // The text field now names the town that a click places; activating that one shows it.
  ClickWork({300, 200});
  const std::vector<Window> now = WaitForTowns(2);
  ClickCentre(display_, TownAt(now, {300, 200}));
  EXPECT_TRUE(quarn_->WaitForOutput("Activate Alder\n"));
}

} // namespace
} // namespace e2e
