// What a test of the running binary sees of it on the server, as gtest assertions.
#include "screen.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace e2e {

::testing::AssertionResult WaitForLines(Display *display, const MainWindow &window,
                                        const std::vector<Polyline> &lines,
                                        const std::vector<Box> &ignored) {
  // Drawn once, as neither the lines nor window.view change while polling; indexed from the view's
  // corner, like each grab below.
  const Pixels expected = LinePixels(display, window.work_area, window.view, lines);
  const unsigned long black = BlackPixel(display, DefaultScreen(display));
  std::string mismatch;
  const bool matched = WaitUntil([&] {
    const Pixels shown = Grab(display, window.work_area, window.view.x, window.view.y,
                              window.view.width, window.view.height);
    long missing = 0, extra = 0;
    std::ostringstream examples;
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) {
        // The boxes are in work-area pixels, the grab in view pixels: with view.x at 100, column 5
        // is tested as 105.
        const int wx = x + window.view.x, wy = y + window.view.y;
        if (std::any_of(ignored.begin(), ignored.end(),
                        [&](const Box &box) { return box.contains(wx, wy); }))
          continue;
        // expected holds 1 on a line, whatever the server's black is, so each side needs its own
        // test.
        const bool want = expected.at(x, y) != 0, is = shown.at(x, y) == black;
        if (want == is)
          continue;
        // Tested before the count goes up, so the first five mismatches are listed and later ones
        // only counted.
        if (missing + extra < 5)
          examples << " (" << wx << "," << wy << ")" << (want ? " not black" : " black");
        ++(want ? missing : extra);
      }
    std::ostringstream text;
    text << missing << " line pixels not black, " << extra
         << " other pixels black:" << examples.str();
    // Overwritten on each poll, so a failure describes the last grab.
    mismatch = text.str();
    return missing == 0 && extra == 0;
  });
  if (matched)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "work area after " << kTimeout.count() << " ms: " << mismatch;
}

} // namespace e2e
