// End to end: what the toolkit and the server cannot hold ends nothing. Towns past the limit and
// names too long to draw are refused with a message, and an X protocol error is reported once
// and quarn goes on.
#include <gtest/gtest.h>

#include "full_pipe.h"
#include "session.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <sstream>

namespace e2e {
namespace {

const std::string kFull = "The town buffer is full, 65000 towns at most...\n";
const std::string kLong = "The town name is too long, 100000 bytes at most...\n";

constexpr char kLostTownMap[] =
    "quarn.towns: Alder, Brook\nquarn*Brook.x: 200\nquarn*Brook.y: 240\n";

class Limits : public QuarnSession {
protected:
  // Starts quarn on the resources, its standard error in a file unless in_child says where.
  void LaunchWith(const std::string &resources, std::function<void()> in_child = {}) {
    WriteFile(home_ + "/map.ad", resources);
    LaunchOptions options = WithEnvironment({{"XENVIRONMENT", home_ + "/map.ad"}});
    const std::string errors = ErrorsPath();
    options.in_child = in_child ? in_child : [errors] {
      const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, STDERR_FILENO);
      close(fd);
    };
    ASSERT_NO_FATAL_FAILURE(Launch(options));
  }

  // Alder at the origin, which no zoom moves, answers the syncs; Brook's window is taken away
  // behind quarn's back. Then each key on the height scale zooms: the lost town is moved and
  // exposed. A click on the scale's outer edge gives it the focus without a step; the sync's
  // click on Alder takes it away again.
  void ZoomOverALostTown(std::initializer_list<const char *> keys) {
    ASSERT_EQ(WaitForTowns(2).size(), 2u);
    const Window alder = TownAt({0, 0}), brook = TownAt({200, 240});
    ASSERT_TRUE(alder && brook);
    SyncWith(alder, "Alder");
    XDestroyWindow(display_, brook);
    XSync(display_, False);
    const Window bar = Children(display_, Scales().at(1)).at(0);
    const Box box = Geometry(display_, bar);
    for (const char *key : keys) {
      ClickIn(display_, bar, box.width - 2, box.height / 2);
      PressKey(display_, key);
      ASSERT_NO_FATAL_FAILURE(Sync());
    }
  }
  std::string ErrorsPath() const { return home_ + "/stderr.txt"; }

  // The town at the given place of the work area.
  Window TownAt(XPoint at) {
    for (Window town : ViewableChildren(display_, window_.work_area)) {
      const Box box = Geometry(display_, town);
      if (box.x == at.x && box.y == at.y)
        return town;
    }
    return 0;
  }
};

// A name longer than the limit is left out at load, and refused when placed; one as long as the
// limit is a town like any other.
TEST_F(Limits, NamesTooLongToDrawAreRefused) {
  const std::string longest(100000, 'M'), too_long(100001, 'N');
  ASSERT_NO_FATAL_FAILURE(LaunchWith("quarn.towns: Alder, " + longest + ", " + too_long +
                                     ", Brook\n"
                                     "quarn*Alder.x: 60\nquarn*Alder.y: 240\n"
                                     "quarn*Brook.x: 60\nquarn*Brook.y: 280\n"));
  ASSERT_EQ(WaitForTowns(3).size(), 3u);
  const Window alder = TownAt({60, 240});
  ASSERT_NE(alder, 0u);
  SyncWith(alder, "Alder");
  ASSERT_NO_FATAL_FAILURE(Sync(kLong));

  const std::string saved = home_ + "/saved.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(saved));
  const std::string text = FileText(saved);
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "quarn.lines: \nquarn.towns: Alder, " + longest + ", Brook\n");
  EXPECT_EQ(FileText(ErrorsPath()), "");
}

// With a town's window taken away behind quarn's back, every later move and repaint of it
// fails on the server: each kind of error is reported once, and quarn goes on.
TEST_F(Limits, AnXErrorIsReportedOnceAndQuarnGoesOn) {
  ASSERT_NO_FATAL_FAILURE(LaunchWith(kLostTownMap));
  ASSERT_NO_FATAL_FAILURE(ZoomOverALostTown({"End", "Home", "End"}));
  EXPECT_TRUE(WaitForWorkAreaSize(1000, 16000));

  std::istringstream errors(FileText(ErrorsPath()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(errors, line);)
    lines.push_back(line);
  ASSERT_FALSE(lines.empty()) << "no X error was reported";
  for (const std::string &line : lines)
    EXPECT_EQ(line.rfind("quarn: X error ", 0), 0u) << line;
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string &line) {
                           return line.find("BadWindow") != std::string::npos &&
                                  line.find("X_ConfigureWindow") != std::string::npos;
                         }),
            lines.end())
      << "the move of the lost town is not reported: " << ::testing::PrintToString(lines);
  std::vector<std::string> sorted = lines;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
      << "reported twice: " << ::testing::PrintToString(lines);
  ASSERT_NO_FATAL_FAILURE(Quit());
}

// With standard error a pipe that nobody reads, the X error's report cannot go out, and quarn
// goes on all the same.
TEST_F(Limits, AnXErrorThatStandardErrorCannotTakeHoldsNothing) {
  const FullPipe errors;
  ASSERT_NO_FATAL_FAILURE(LaunchWith(kLostTownMap, errors.AsOutput(STDERR_FILENO)));
  ASSERT_NO_FATAL_FAILURE(ZoomOverALostTown({"End", "Home"}));
  ASSERT_NO_FATAL_FAILURE(Quit());
}

// 100,000 towns in a resource file: quarn starts with the first 65,000, survives the keyboard
// traversal that crashed the toolkit past its limit, refuses another town until one goes, and
// saves them all.
TEST_F(Limits, AHundredThousandTownsKeepTheFirstOnes) {
  constexpr int kTowns = 100000, kKept = 65000;
  std::string resources = "quarn.towns: ";
  for (int i = 0; i < kTowns; ++i)
    resources += (i > 0 ? ", T" : "T") + std::to_string(i);
  resources += "\nquarn*T0.x: 60\nquarn*T0.y: 240\nquarn*T64999.x: 200\nquarn*T64999.y: 240\n";
  timeout_ = std::chrono::seconds(150);
  ASSERT_NO_FATAL_FAILURE(LaunchWith(resources));
  ASSERT_EQ(WaitForTowns(kKept).size(), static_cast<size_t>(kKept));
  const Window first = TownAt({60, 240}), last = TownAt({200, 240});
  ASSERT_TRUE(first && last);
  SyncWith(first, "T0");
  ASSERT_NO_FATAL_FAILURE(Sync(kFull));

  // Where the graph of 65,535 towns overflowed.
  for (int i = 0; i < 3; ++i)
    PressKey(display_, "Tab");
  ClickWork({400, 100});
  ClickWork({402, 102});
  SetTownName("Ford");
  ClickWork({300, 300});
  ASSERT_NO_FATAL_FAILURE(Sync(kFull));
  ClickCentre(display_, last, true); // T64999 goes
  EXPECT_TRUE(WaitUntil([&] { return !Viewable(display_, last); }, timeout_));
  ClickWork({300, 300});
  SetTownName("");
  ASSERT_NO_FATAL_FAILURE(Sync());

  const std::string saved = home_ + "/saved.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(saved));
  const std::string text = FileText(saved);
  const size_t towns_line = text.find('\n') + 1;
  const std::string towns = text.substr(towns_line, text.find('\n', towns_line) - towns_line);
  EXPECT_EQ(std::count(towns.begin(), towns.end(), ','), kKept - 1);
  EXPECT_EQ(towns.rfind("quarn.towns: T0, T1, ", 0), 0u);
  const std::string end = ", T64997, T64998, Ford";
  EXPECT_EQ(towns.substr(towns.size() - std::min(towns.size(), end.size())), end);
  EXPECT_NE(text.find("quarn*Ford.x: 300\nquarn*Ford.y: 300\n"), std::string::npos);
  EXPECT_EQ(FileText(ErrorsPath()), "");
}

} // namespace
} // namespace e2e
