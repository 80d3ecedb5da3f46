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
#include <map>
#include <thread>

namespace e2e {
namespace {

struct Waits {
  int count = 0;
  std::map<std::string, int> by_request; // the requests whose replies were waited for
};

// Starts the program on the trace's display and counts, until its window has been exposed and
// it has gone quiet, the replies that answered the latest request of their connection when
// they came: the program could not go on without them. Each connection's set-up is one more.
Waits CountWaits(const std::string &home, const LaunchOptions &launch, const std::string &name) {
  TraceProxy proxy(home + "/" + name + ".trace");
  LaunchOptions options = launch;
  options.env.emplace_back("DISPLAY", proxy.display());
  QuarnProcess program(options);
  Waits waits;
  std::map<int, unsigned> latest; // by connection
  bool exposed = false;
  auto last_line = Clock::now();
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!(exposed && Clock::now() - last_line > std::chrono::milliseconds(500)) &&
         Clock::now() < deadline) {
    for (const TraceLine &line : proxy.NewLines()) {
      last_line = Clock::now();
      if (!latest.count(line.connection))
        ++waits.count, ++waits.by_request["(connection set-up)"];
      if (line.kind == TraceLine::Kind::Request)
        latest[line.connection] = line.sequence;
      else if (line.kind == TraceLine::Kind::Event)
        exposed = exposed || line.name == "Expose";
      else if (line.sequence == latest[line.connection])
        ++waits.count, ++waits.by_request[line.name];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(exposed) << name << " was never exposed";
  return waits;
}

std::string Describe(const Waits &waits) {
  std::string text = std::to_string(waits.count) + ":";
  for (const auto &[name, count] : waits.by_request)
    text += " " + name + " " + std::to_string(count);
  return text;
}

TEST(StartUpWaits, EmptyOrFullQuarnWaitsNoMoreThanABareMotifMainWindow) {
  const PrivateDisplay screen;
  Display *display = screen.display();
  const std::string &home = screen.home();
  const std::string full = home + "/full.ad";
  std::ofstream(full) << bench::FullMapResources(true);
  {
    // The first Motif program on a server creates the drag window that all later ones share;
    // a desktop has it from its first one.
    QuarnProcess first;
    ASSERT_TRUE(WaitUntil([&] { return FindMainWindow(display).has_value(); }));
  }
  LaunchOptions baseline;
  baseline.binary = BASELINE_BINARY;
  const Waits bare = CountWaits(home, baseline, "baseline");
  const Waits empty = CountWaits(home, {}, "empty");
  const Waits loaded = CountWaits(home, WithEnvironment({{"XENVIRONMENT", full}}), "full");
  std::cout << "round trips waited: bare Motif main window " << Describe(bare)
            << "\nquarn, empty map " << Describe(empty) << "\nquarn, full map " << Describe(loaded)
            << "\n";
  EXPECT_GT(bare.count, 0);
  EXPECT_LE(empty.count, bare.count) << Describe(empty);
  EXPECT_LE(loaded.count, bare.count) << Describe(loaded);
  // Lines and towns come from the resources already read: loading them asks the server nothing.
  EXPECT_EQ(loaded.count, empty.count);
}

} // namespace
} // namespace e2e
