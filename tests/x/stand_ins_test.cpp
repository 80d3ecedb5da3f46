// The library functions that the program stands in for: each hands on to the library's own, the
// keyboard mapping's copy lives only as long as the start-up, and Motif's visibility check gives
// the answers the server would give where they decide anything, at no round trip where none is
// needed.
#include "app_fixture.h"

#include "drawing/towns.h"
#include "shell/stand_ins.h"

#include <Xm/Xm.h>

#include <X11/IntrinsicP.h> // XtMoveWidget
#include <X11/keysym.h>

#include <dlfcn.h>
#include <malloc.h>
#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer's count of the bytes in use; mallinfo2 does not see its heap.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

size_t BytesInUse() {
#ifdef __SANITIZE_ADDRESS__
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

std::string LibraryOf(void *function) {
  Dl_info info{};
  return dladdr(function, &info) && info.dli_fname ? info.dli_fname : "";
}

TEST(StandIns, EachHandsOnToTheLibrarysOwnDefinition) {
  const struct {
    const char *name;
    void *own;
    const char *library;
  } cases[] = {
      {"XGetKeyboardMapping", reinterpret_cast<void *>(&XGetKeyboardMapping), "libX11"},
      {"XQueryTree", reinterpret_cast<void *>(&XQueryTree), "libX11"},
      {"XGetWindowAttributes", reinterpret_cast<void *>(&XGetWindowAttributes), "libX11"},
      {"XmGetVisibility", reinterpret_cast<void *>(&XmGetVisibility), "libXm"},
  };
  for (const auto &c : cases) {
    void *library = LibraryDefinition(c.name);
    EXPECT_NE(library, c.own) << c.name;
    EXPECT_NE(LibraryOf(library).find(c.library), std::string::npos)
        << c.name << " found in " << LibraryOf(library);
  }
  EXPECT_DEATH(LibraryDefinition("XNoSuchFunction"), "no library defines XNoSuchFunction");
}

using GetKeyboardMapping = decltype(&XGetKeyboardMapping);

class KeyboardMapping : public ::testing::Test {
protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    XDisplayKeycodes(display_, &min_, &max_);
  }
  void TearDown() override {
    if (display_)
      XCloseDisplay(display_);
  }
  // The server's own answer, past the stand-in.
  std::vector<KeySym> ServerMapping(int first, int count, int *per_keycode) {
    static const auto xlib =
        reinterpret_cast<GetKeyboardMapping>(LibraryDefinition("XGetKeyboardMapping"));
    KeySym *keysyms = xlib(display_, static_cast<KeyCode>(first), count, per_keycode);
    std::vector<KeySym> copy(keysyms, keysyms + count * *per_keycode);
    XFree(keysyms);
    return copy;
  }
  // Through the stand-in; counts the requests that the call sent.
  std::vector<KeySym> Mapping(int first, int count, int *per_keycode, unsigned long *requests) {
    const unsigned long before = XNextRequest(display_);
    KeySym *keysyms =
        XGetKeyboardMapping(display_, static_cast<KeyCode>(first), count, per_keycode);
    *requests = XNextRequest(display_) - before;
    std::vector<KeySym> copy(keysyms, keysyms + count * *per_keycode);
    XFree(keysyms);
    return copy;
  }

  PrivateServer server_;
  Display *display_ = nullptr;
  int min_ = 0, max_ = 0;
};

TEST_F(KeyboardMapping, DuringTheStartUpOneFetchAnswersEveryKeycodeAndThenTheServerAgain) {
  int per_keycode = 0;
  const std::vector<KeySym> whole = ServerMapping(min_, max_ - min_ + 1, &per_keycode);
  const size_t held_before = BytesInUse();
  {
    const StartUpKeyboardMapping start_up;
    const struct {
      int first, count;
      unsigned long requests; // the first call fetches the whole mapping
    } cases[] = {
        {min_ + 10, 2, 1}, {min_, 1, 0}, {max_, 1, 0}, {min_, max_ - min_ + 1, 0}, {max_ - 3, 4, 0},
    };
    for (const auto &c : cases) {
      int per = 0;
      unsigned long requests = 0;
      const std::vector<KeySym> keysyms = Mapping(c.first, c.count, &per, &requests);
      EXPECT_EQ(requests, c.requests) << "keycodes " << c.first << " +" << c.count;
      ASSERT_EQ(per, per_keycode);
      const auto from = whole.begin() + (c.first - min_) * per;
      EXPECT_EQ(keysyms, std::vector<KeySym>(from, from + c.count * per)) << c.first;
    }
  }
  // Freed with the start-up: only what Xlib keeps of its own may stay.
  EXPECT_LT(BytesInUse(), held_before + whole.size() * sizeof(KeySym) / 2);
  for (const int first : {min_, max_}) {
    int per = 0;
    unsigned long requests = 0;
    Mapping(first, 1, &per, &requests);
    EXPECT_EQ(requests, 1u) << "after the start-up, keycode " << first;
  }
}

class StandInsInTheProgram : public QuarnApp {
protected:
  Widget Town(const char *name, Position x, Position y) {
    PlaceTown(&data_, name, x, y);
    Pump();
    return WorkAreaChildren(data_.work_area).back();
  }
  // Motif's own check with the server's answers, past the stand-ins.
  XmVisibility ServerVisibility(Widget w) {
    static const auto motif =
        reinterpret_cast<XmVisibility (*)(Widget)>(LibraryDefinition("XmGetVisibility"));
    return motif(w);
  }
  XmVisibility Visibility(Widget w, unsigned long *requests) {
    const unsigned long before = XNextRequest(display());
    const XmVisibility visibility = XmGetVisibility(w);
    *requests = XNextRequest(display()) - before;
    return visibility;
  }
  // As if the focus came from elsewhere: traversal to the town itself.
  bool Traverse(Widget w) {
    XSetInputFocus(display(), XtWindow(toplevel_), RevertToPointerRoot, CurrentTime);
    Pump();
    XmProcessTraversal(data_.textf, XmTRAVERSE_CURRENT);
    Pump();
    const bool moved = XmProcessTraversal(w, XmTRAVERSE_CURRENT);
    Pump();
    return moved && XmGetFocusWidget(toplevel_) == w;
  }
};

TEST_F(StandInsInTheProgram, AKeyboardMappingChangedAfterStartUpIsSeen) {
  Start();
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display(), &min, &max);
  // Another client maps the last keycode to a keysym that no keyboard of Xvfb's has.
  Display *other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  KeySym f35 = XK_F35;
  XChangeKeyboardMapping(other, max, 1, &f35, 1);
  XSync(other, False);
  XCloseDisplay(other);
  Pump(); // the MappingNotify
  KeyCode first = 0;
  KeySym *table = XtGetKeysymTable(display(), &first, &per);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[(max - first) * per], XK_F35);
}

TEST_F(StandInsInTheProgram, TownsHiddenOrNotAsTheServerSaysAtNoRoundTripWhereNoneIsNeeded) {
  Start();
  // Each time a fresh pair: a, then b placed beside or over it, and what then changes.
  struct Case {
    const char *what;
    XPoint b;                                 // b's place, a being at (100, 100)
    std::function<void(Widget, Widget)> then; // through the toolkit or behind its back
    XmVisibility a;                           // as the server says
    // Requests of the check of a: the stacking order where b overlaps a, and b's attributes
    // (two requests) where the records find a hidden whole and the server is asked again.
    unsigned long requests;
  } cases[] = {
      {"apart", {300, 100}, nullptr, XmVISIBILITY_UNOBSCURED, 0},
      {"b over a in part", {110, 105}, nullptr, XmVISIBILITY_PARTIALLY_OBSCURED, 1},
      {"b over a whole", {100, 100}, nullptr, XmVISIBILITY_FULLY_OBSCURED, 4},
      // A window's place is its border's; Motif weighs only what lies inside, here over a.
      {"b's inside over a in part, from a border",
       {40, 60},
       [](Widget, Widget b) { XtVaSetValues(b, XmNborderWidth, 40, nullptr); },
       XmVISIBILITY_PARTIALLY_OBSCURED,
       1},
      {"b moved off a",
       {100, 100},
       [](Widget, Widget b) { XtMoveWidget(b, 400, 300); },
       XmVISIBILITY_UNOBSCURED,
       0},
      {"a raised over b behind the toolkit's back",
       {100, 100},
       [&](Widget a, Widget) { XRaiseWindow(display(), XtWindow(a)); },
       XmVISIBILITY_UNOBSCURED,
       1},
      {"b unmapped behind the toolkit's back",
       {100, 100},
       [&](Widget, Widget b) { XUnmapWindow(display(), XtWindow(b)); },
       XmVISIBILITY_UNOBSCURED,
       4},
      // Unmanaged, b's window is unmapped: its attributes come from the server.
      {"b over a whole, unmanaged",
       {100, 100},
       [](Widget, Widget b) { XtUnmanageChild(b); },
       XmVISIBILITY_UNOBSCURED,
       3},
      // Boxes that only touch do not overlap: no stacking order is needed.
      {"b touching a's right and lower edges",
       {100, 100},
       [](Widget a, Widget b) {
         Dimension width = 0, height = 0, border = 0;
         XtVaGetValues(a, XmNwidth, &width, XmNheight, &height, XmNborderWidth, &border, nullptr);
         XtMoveWidget(b, static_cast<Position>(100 + width + 2 * border),
                      static_cast<Position>(100 + height + 2 * border));
       },
       XmVISIBILITY_UNOBSCURED,
       0},
  };
  for (const Case &c : cases) {
    for (Widget town : WorkAreaChildren(data_.work_area))
      XtDestroyWidget(town);
    Pump();
    Widget a = Town("Alder", 100, 100), b = Town("Alder", c.b.x, c.b.y);
    if (c.then)
      c.then(a, b);
    Pump();
    ASSERT_EQ(ServerVisibility(a), c.a) << c.what;
    unsigned long requests = 0;
    EXPECT_EQ(Visibility(a, &requests), c.a) << c.what;
    EXPECT_EQ(requests, c.requests) << c.what;
    // Once the check is over, the server answers again: both towns' windows are there.
    EXPECT_EQ(Children(display(), work_window()).size(), 2u) << c.what;
    // Where it matters: whether the keyboard can take the focus to the town.
    EXPECT_EQ(Traverse(a), c.a != XmVISIBILITY_FULLY_OBSCURED) << c.what;
  }
}

} // namespace
