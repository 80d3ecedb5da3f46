// The keyboard mapping fetched once for the whole start-up: this program's XGetKeyboardMapping
// takes the place of Xlib's, for the toolkit's calls too, and hands on to it.
#include "shell/keyboard_mapping.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// The keycode parameter's type as Xlib declares it (wide or narrow prototypes).
template <typename> struct SecondParameter;
template <typename R, typename A, typename B, typename... Rest>
struct SecondParameter<R(A, B, Rest...)> {
  using type = B;
};
using FirstKeycode = SecondParameter<decltype(XGetKeyboardMapping)>::type;
using GetKeyboardMapping = KeySym *(*)(Display *, FirstKeycode, int, int *);

GetKeyboardMapping Xlib() {
  static const auto real =
      reinterpret_cast<GetKeyboardMapping>(dlsym(RTLD_NEXT, "XGetKeyboardMapping"));
  return real;
}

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
    mapping.keysyms = Xlib()(display, static_cast<FirstKeycode>(mapping.min_keycode),
                             mapping.max_keycode - mapping.min_keycode + 1, &mapping.per_keycode);
    if (mapping.keysyms)
      mapping.display = display;
  }
  const int from = static_cast<int>(first);
  if (!mapping.active || display != mapping.display || count < 1 || from < mapping.min_keycode ||
      from + count - 1 > mapping.max_keycode)
    return Xlib()(display, first, count, per_keycode);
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
