// What a test of the running binary sees of it on the server: its windows, found by their place
// in the window tree, and the pixels of its work area, with a gtest wait for its lines.
#pragma once

// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include "quarn_process.h"
#include "support/input.h"
#include "support/pixels.h"
#include "support/wait.h"
#include "support/window_tree.h"
#include "support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2e {

// Waits until the black pixels of the visible work area are exactly those of the polylines,
// leaving out the boxes (town buttons, whose labels are black too).
::testing::AssertionResult WaitForLines(Display *display, const MainWindow &window,
                                        const std::vector<Polyline> &lines,
                                        const std::vector<Box> &ignored = {});

} // namespace e2e
