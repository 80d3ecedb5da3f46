// The stand-ins for XGetKeyboardMapping and Motif's XmGetVisibility (with XQueryTree and
// XGetWindowAttributes under it): each answers from what the program holds within its guard and
// hands every other call on to the library's own. What the visibility check mirrors of libXm's
// inner workings is named in stand_ins.h.
#include "shell/stand_ins.h"

#include <X11/IntrinsicP.h>
// After IntrinsicP.h, which it needs.
#include <X11/CompositeP.h>
#include <X11/Xlib.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

void *LibraryDefinition(const char *name) {
  void *definition = dlsym(RTLD_NEXT, name);
  if (!definition) {
    const char *why = dlerror();
    std::fprintf(stderr, "quarn: no library defines %s, which quarn hands calls on to: %s\n", name,
                 why ? why : "not found");
    std::abort();
  }
  return definition;
}

namespace {

// The type is the library header's own prototype, so a stand-in whose signature drifts from it
// no longer compiles.
template <typename Function> Function Library(const char *name) {
  return reinterpret_cast<Function>(LibraryDefinition(name));
}

// The keycode parameter's type as Xlib declares it (wide or narrow prototypes).
template <typename> struct SecondParameter;
template <typename R, typename A, typename B, typename... Rest>
struct SecondParameter<R(A, B, Rest...)> {
  using type = B;
};
using FirstKeycode = SecondParameter<decltype(XGetKeyboardMapping)>::type;

// The libraries' own definitions, looked up before main.
const auto xlib_get_keyboard_mapping =
    Library<decltype(&XGetKeyboardMapping)>("XGetKeyboardMapping");
const auto motif_get_visibility = Library<decltype(&XmGetVisibility)>("XmGetVisibility");
const auto xlib_query_tree = Library<decltype(&XQueryTree)>("XQueryTree");
const auto xlib_get_window_attributes =
    Library<decltype(&XGetWindowAttributes)>("XGetWindowAttributes");

// The one copy, and whether the start-up is still running.
struct Mapping {
  bool active = false;
  Display *display = nullptr;
  int min_keycode = 0, max_keycode = 0, per_keycode = 0;
  KeySym *keysyms = nullptr; // from Xlib, freed with XFree
};

Mapping &TheMapping() {
  static Mapping mapping;
  return mapping;
}

// The widget whose visibility Motif works out, while it does; null otherwise.
Widget &CheckedWidget() {
  static Widget checked = nullptr;
  return checked;
}

// While one of these lives, the records answer for widget (for none when null): the twin of
// StartUpKeyboardMapping for the visibility check. Scopes nest: the outer widget comes back.
class VisibilityCheck {
public:
  explicit VisibilityCheck(Widget widget) : outer_(CheckedWidget()) { CheckedWidget() = widget; }
  ~VisibilityCheck() { CheckedWidget() = outer_; }
  VisibilityCheck(const VisibilityCheck &) = delete;
  VisibilityCheck &operator=(const VisibilityCheck &) = delete;

private:
  Widget outer_;
};

// Whether two siblings' boxes in their parent, borders included, overlap.
bool Overlap(Widget a, Widget b) {
  const auto right = [](Widget w) { return w->core.x + w->core.width + 2 * w->core.border_width; };
  const auto bottom = [](Widget w) {
    return w->core.y + w->core.height + 2 * w->core.border_width;
  };
  return a->core.x < right(b) && b->core.x < right(a) && a->core.y < bottom(b) &&
         b->core.y < bottom(a);
}

// Whether the window of a sibling, mapped or not, lies over part of w.
bool SiblingOverlaps(Widget w) {
  const auto *parent = reinterpret_cast<CompositeWidget>(XtParent(w));
  for (Cardinal i = 0; i < parent->composite.num_children; ++i) {
    Widget sibling = parent->composite.children[i];
    if (sibling != w && XtIsWidget(sibling) && XtIsRealized(sibling) && Overlap(sibling, w))
      return true;
  }
  return false;
}

// The widget of a window whose attributes the records hold: a sibling of the checked widget that
// the toolkit keeps mapped. Null for any other window.
Widget MappedSibling(Display *display, Window window) {
  const Widget checked = CheckedWidget();
  if (!checked || !XtIsWidget(checked) || XtDisplay(checked) != display)
    return nullptr;
  Widget sibling = XtWindowToWidget(display, window);
  if (!sibling || sibling == checked || XtParent(sibling) != XtParent(checked) ||
      !XtIsWidget(sibling) || XtWindow(sibling) != window || !XtIsManaged(sibling) ||
      !sibling->core.mapped_when_managed)
    return nullptr;
  return sibling;
}

} // namespace

StartUpKeyboardMapping::StartUpKeyboardMapping() { TheMapping().active = true; }

StartUpKeyboardMapping::~StartUpKeyboardMapping() {
  Mapping &mapping = TheMapping();
  if (mapping.keysyms)
    XFree(mapping.keysyms);
  mapping = Mapping{};
}

extern "C" KeySym *XGetKeyboardMapping(Display *display, FirstKeycode first, int count,
                                       int *per_keycode) {
  Mapping &mapping = TheMapping();
  if (mapping.active && mapping.display == nullptr) {
    XDisplayKeycodes(display, &mapping.min_keycode, &mapping.max_keycode);
    mapping.keysyms = xlib_get_keyboard_mapping(
        display, static_cast<FirstKeycode>(mapping.min_keycode),
        mapping.max_keycode - mapping.min_keycode + 1, &mapping.per_keycode);
    if (mapping.keysyms)
      mapping.display = display;
  }
  const int from = static_cast<int>(first);
  if (!mapping.active || display != mapping.display || count < 1 || from < mapping.min_keycode ||
      from + count - 1 > mapping.max_keycode)
    return xlib_get_keyboard_mapping(display, first, count, per_keycode);
  // The caller frees the result with XFree, as it would Xlib's.
  const size_t n = static_cast<size_t>(count) * static_cast<size_t>(mapping.per_keycode);
  auto *keysyms = static_cast<KeySym *>(std::malloc(n * sizeof(KeySym)));
  if (!keysyms)
    return nullptr;
  std::memcpy(keysyms,
              mapping.keysyms + static_cast<size_t>(from - mapping.min_keycode) *
                                    static_cast<size_t>(mapping.per_keycode),
              n * sizeof(KeySym));
  *per_keycode = mapping.per_keycode;
  return keysyms;
}

extern "C" XmVisibility XmGetVisibility(Widget widget) {
  const bool answerable = widget && XtParent(widget) && !XtIsShell(widget) &&
                          XtIsComposite(XtParent(widget)) && XtIsRealized(XtParent(widget));
  const Widget checked = answerable ? widget : nullptr;
  const VisibilityCheck from_records(checked);
  XmVisibility visibility = motif_get_visibility(widget);
  if (visibility == XmVISIBILITY_FULLY_OBSCURED && checked && XtIsWidget(checked)) {
    const VisibilityCheck from_server(nullptr);
    visibility = motif_get_visibility(widget);
  }
  return visibility;
}

// Motif asks for the children of the checked widget's parent only to find the windows stacked
// above the widget's own. A gadget draws in its parent's window, which is never among them; for a
// widget with no sibling over it, their order cannot matter.
extern "C" Status XQueryTree(Display *display, Window window, Window *root, Window *parent,
                             Window **children, unsigned *count) {
  const Widget checked = CheckedWidget();
  if (checked && XtDisplayOfObject(checked) == display && window == XtWindow(XtParent(checked)) &&
      (!XtIsWidget(checked) || !SiblingOverlaps(checked))) {
    const Widget over = XtParent(checked);
    *root = RootWindowOfScreen(XtScreen(over));
    *parent = XtIsShell(over) ? *root : XtWindow(XtParent(over));
    *children = nullptr;
    *count = 0;
    if (!XtIsWidget(checked))
      return 1;
    if (auto *only = static_cast<Window *>(std::malloc(sizeof(Window)))) {
      *only = XtWindow(checked);
      *children = only;
      *count = 1;
      return 1;
    }
  }
  return xlib_query_tree(display, window, root, parent, children, count);
}

// Of a sibling window, Motif reads the place, the size and whether it is viewable: the widget
// is, and its ancestors were found so before Motif asks.
extern "C" Status XGetWindowAttributes(Display *display, Window window,
                                       XWindowAttributes *attributes) {
  Widget sibling = MappedSibling(display, window);
  if (!sibling)
    return xlib_get_window_attributes(display, window, attributes);
  *attributes = XWindowAttributes{};
  attributes->x = sibling->core.x;
  attributes->y = sibling->core.y;
  attributes->width = sibling->core.width;
  attributes->height = sibling->core.height;
  attributes->border_width = sibling->core.border_width;
  attributes->depth = static_cast<int>(sibling->core.depth);
  attributes->root = RootWindowOfScreen(XtScreen(sibling));
  attributes->screen = XtScreen(sibling);
  attributes->colormap = sibling->core.colormap;
  attributes->c_class = InputOutput;
  attributes->map_state = IsViewable;
  return 1;
}
