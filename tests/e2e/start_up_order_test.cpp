// End to end, on the wire: the top-level window bears every icon before it is mapped, so that a
// window manager or a task bar that looks at the map sees them from the start.
#include <gtest/gtest.h>

#include "quarn_process.h"
#include "support/xtrace.h"
#include "support/xvfb.h"

#include <algorithm>

namespace e2e {
namespace {

TEST(StartUpOrder, TheWindowBearsItsIconBeforeItIsMapped) {
  const PrivateDisplay screen;
  TraceProxy proxy(screen.home() + "/order.trace");
  QuarnProcess program(WithEnvironment({{"DISPLAY", proxy.display()}}));
  std::vector<TraceLine> lines;
  bool exposed = false;
  ASSERT_TRUE(ReadUntilQuiet(
      proxy, program.pid(), screen.display(),
      [&](const TraceLine &line) {
        lines.push_back(line);
        exposed = exposed || (line.kind == TraceLine::Kind::Event && line.name == "Expose");
      },
      std::chrono::seconds(60), [&] { return exposed; }))
      << "quarn was never exposed";
  const auto is = [](const TraceLine &line, const char *request) {
    return line.kind == TraceLine::Kind::Request && line.name == request;
  };
  const auto icon = std::find_if(lines.begin(), lines.end(), [&](const TraceLine &line) {
    return is(line, "ChangeProperty") && line.text.find("\"_NET_WM_ICON\"") != std::string::npos;
  });
  ASSERT_NE(icon, lines.end()) << "no _NET_WM_ICON was set";
  const std::string window = TraceField(icon->text, "window");
  const auto mapped = std::find_if(lines.begin(), lines.end(), [&](const TraceLine &line) {
    return is(line, "MapWindow") && TraceField(line.text, "window") == window;
  });
  ASSERT_NE(mapped, lines.end()) << "the window " << window << " was never mapped";
  EXPECT_LT(icon - lines.begin(), mapped - lines.begin()) << "mapped before it bore its icon";
}

} // namespace
} // namespace e2e
