// The round trips that start-up waits for, counted on the wire through xtrace: over a slow link
// each one costs a whole round trip before the window is painted. quarn is held to what a bare
// Motif main window of its size pays.
#include <gtest/gtest.h>

#include "quarn_process.h"
#include "screen.h"
#include "support/full_map.h"
#include "support/xtrace.h"
#include "support/xvfb.h"

#include <fstream>

namespace e2e {
namespace {

// Starts the program on the trace's display and counts what went over the wire until its window
// has been exposed and it has gone quiet.
WireCount CountStartUp(Display *display, const std::string &home, const LaunchOptions &launch,
                       const std::string &name) {
  TraceProxy proxy(home + "/" + name + ".trace");
  LaunchOptions options = launch;
  options.env.emplace_back("DISPLAY", proxy.display());
  QuarnProcess program(options);
  WireCount count;
  EXPECT_TRUE(ReadUntilQuiet(proxy, count, program.pid(), display, std::chrono::seconds(60),
                             [&] { return count.events.count("Expose") > 0; }))
      << name << " was never exposed";
  return count;
}

TEST(StartUpWaits, EmptyOrFullQuarnWaitsNoMoreThanABareMotifMainWindow) {
  const PrivateDisplay screen;
  Display *display = screen.display();
  const std::string &home = screen.home();
  const std::string full = home + "/full.ad";
  std::ofstream(full) << support::FullMapResources(true);
  {
    // The first Motif program on a server creates the drag window that all later ones share;
    // a desktop has it from its first one.
    QuarnProcess first;
    ASSERT_TRUE(WaitUntil([&] { return FindMainWindow(display).has_value(); }));
  }
  LaunchOptions baseline;
  baseline.binary = BASELINE_BINARY;
  const WireCount bare = CountStartUp(display, home, baseline, "baseline");
  const WireCount empty = CountStartUp(display, home, {}, "empty");
  const WireCount loaded =
      CountStartUp(display, home, WithEnvironment({{"XENVIRONMENT", full}}), "full");
  LaunchOptions auto_drag;
  auto_drag.args = {"-xrm", "*autoDragModel: AUTO_DRAG_ENABLED"};
  const WireCount scrolls = CountStartUp(display, home, auto_drag, "auto-drag");
  std::cout << "round trips waited: bare Motif main window " << bare.Describe()
            << "\nquarn, empty map " << empty.Describe() << "\nquarn, full map "
            << loaded.Describe() << "\nquarn, empty map, scrolling under a drag "
            << scrolls.Describe() << "\n";
  EXPECT_GT(bare.waits, 0);
  EXPECT_LE(empty.waits, bare.waits) << empty.Describe();
  EXPECT_LE(loaded.waits, bare.waits) << loaded.Describe();
  // Lines and towns come from the resources already read: loading them asks the server nothing.
  EXPECT_EQ(loaded.waits, empty.waits);
  // The work area scrolls under no drag, which the toolkit would set up with the server.
  EXPECT_LT(empty.waits, scrolls.waits) << "with automatic scrolling " << scrolls.Describe();

  // The atoms that Motif and the toolkit would intern one at a time later go in one request
  // each, of which only the last reply is waited for.
  const std::vector<std::string> later = {"UTF8_STRING", "STRING",       "CHARSET_REGISTRY",
                                          "ISO8859",     "_NET_WM_ICON", "INCR",
                                          "MULTIPLE",    "TIMESTAMP",    "_XT_SELECTION_0"};
  int later_waits = 0;
  std::string which;
  for (const std::string &request : empty.waited_for)
    for (const std::string &atom : later)
      if (request.find("InternAtom") != std::string::npos &&
          request.find("name='" + atom + "'") != std::string::npos)
        ++later_waits, which += " " + atom;
  EXPECT_LE(later_waits, 1) << "waited for" << which;

  // Towns select no structure events and are stacked as they are created: the full map's
  // hundred towns bring no event and no restack, no map and no change of attributes of their
  // own.
  for (const char *event : {"MapNotify", "ConfigureNotify", "UnmapNotify"})
    EXPECT_EQ(loaded.events.count(event) ? loaded.events.at(event) : 0,
              empty.events.count(event) ? empty.events.at(event) : 0)
        << event;
  for (const char *request : {"ConfigureWindow", "ChangeWindowAttributes", "MapWindow"})
    EXPECT_EQ(loaded.requests.count(request) ? loaded.requests.at(request) : 0,
              empty.requests.count(request) ? empty.requests.at(request) : 0)
        << request;
}

} // namespace
} // namespace e2e
