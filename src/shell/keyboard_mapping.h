// The keyboard mapping fetched once for the whole start-up.
#pragma once

// While one of these lives, XGetKeyboardMapping is answered from one copy of the whole mapping
// of the first display that asks, fetched on that first call. Motif's virtual key bindings ask
// for one keycode at a time, a round trip each; over a slow link that is most of the start-up.
// Later calls, such as the toolkit's refresh after a MappingNotify, go to the server as before.
class StartUpKeyboardMapping {
public:
  StartUpKeyboardMapping();
  ~StartUpKeyboardMapping();
  StartUpKeyboardMapping(const StartUpKeyboardMapping &) = delete;
  StartUpKeyboardMapping &operator=(const StartUpKeyboardMapping &) = delete;
};
