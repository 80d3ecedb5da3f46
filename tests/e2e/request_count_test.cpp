// The requests that quarn sends while the rubber band follows the pointer, counted on the wire
// through xtrace: an exact figure, not a time.
#include <gtest/gtest.h>

#include "quarn_process.h"
#include "screen.h"
#include "support/process.h"
#include "support/wait.h"
#include "support/xtrace.h"
#include "support/xvfb.h"

#include <sstream>

namespace e2e {
namespace {

constexpr int kMoves = 1000;

std::string Describe(const RequestTally &tally) {
  std::ostringstream text;
  for (const auto &[name, count] : tally.requests)
    text << name << " x" << count << ", ";
  text << tally.xor_segments << " XOR segments, " << tally.round_trips << " replies";
  return text.str();
}

TEST(RequestCount, EachMotionWhileDrawingSendsOneLineRequestOfTwoXorSegments) {
  const PrivateDisplay screen;
  Display *display = screen.display();
  const std::string &home = screen.home();
  {
    TraceProxy proxy(home + "/trace.txt");
    WireLog log(proxy);
    // The text field has the focus from the start, and its cursor blinks on a timer of its own:
    // those requests are not the band's.
    LaunchOptions options = WithEnvironment({{"DISPLAY", proxy.display()}});
    options.args = {"-xrm", "*textf.blinkRate: 0"};
    QuarnProcess quarn(options);
    std::optional<MainWindow> window;
    ASSERT_TRUE(WaitUntil([&] { return (window = FindMainWindow(display)).has_value(); }));

    int root_x, root_y;
    RootPosition(display, window->work_area, &root_x, &root_y);
    const int left = root_x + window->view.x + 20, top = root_y + window->view.y + 20;
    // Starting the polyline draws the zero-length band: the trace has reached the session.
    log.Watch(window->work_area, "ButtonPress");
    Click(display, left, top);
    ASSERT_TRUE(log.ReadUntil([&] { return log.XorLineSeen(); }, kTimeout));
    // The pointer's arrival gives the window the focus, and the text field draws that it has it,
    // on a loaded machine after the band: all that is done before the first motion is counted.
    ASSERT_TRUE(log.ReadUntilQuiet(quarn.pid(), display, kTimeout))
        << "quarn did not come to rest after the click";

    // Every position differs from the one before, so each move is one motion event.
    std::vector<XPoint> path;
    for (int i = 0; i < kMoves; ++i)
      path.push_back(
          {static_cast<short>(left + 10 + i % 400), static_cast<short>(top + 10 + (i / 400) * 30)});
    ASSERT_TRUE(TallyMotions(display, log, quarn.pid(), window->work_area, path, kTimeout))
        << "no band drawn after motion " << log.tallies().size() << "; last answer "
        << (log.tallies().empty() ? "none" : Describe(log.tallies().back()));

    const std::vector<RequestTally> &tallies = log.tallies();
    ASSERT_EQ(tallies.size(), static_cast<size_t>(kMoves));
    int exact = 0;
    std::string first_other;
    for (size_t i = 0; i < tallies.size(); ++i) {
      const RequestTally &tally = tallies[i];
      // Xlib merges the two XDrawLine calls into one PolySegment request.
      const bool as_expected = tally.total() == 1 && tally.requests.count("PolySegment") == 1 &&
                               tally.xor_segments == 2 && tally.segments == 2 &&
                               tally.round_trips == 0;
      exact += as_expected;
      if (!as_expected && first_other.empty())
        first_other = "motion " + std::to_string(i + 1) + ": " + Describe(tally);
    }
    EXPECT_EQ(exact, kMoves) << "first other answer: " << first_other;
    const RequestTally sum = Sum(tallies);
    EXPECT_EQ(sum.xor_segments, 2 * kMoves);
    EXPECT_EQ(sum.line_requests, kMoves);
    EXPECT_EQ(sum.round_trips, 0);
  }
}

} // namespace
} // namespace e2e
