// The X protocol error handler: each kind of error once on standard error, told apart by the
// error, the request and, for an extension's requests, the minor request.
#include <gtest/gtest.h>

#include "shell/x_errors.h"
#include "support/files.h"
#include "support/xvfb.h"

#include <X11/extensions/shape.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

// The SHAPE protocol's minor numbers of ShapeMask and ShapeSelectInput.
constexpr int kShapeMask = 2, kShapeSelectInput = 6;

// What the handler writes on standard error while act runs, with every error come back.
std::string ReportsOf(Display *display, const std::function<void()> &act) {
  const std::string path = std::string(std::getenv("HOME")) + "/errors.txt";
  const int saved = dup(STDERR_FILENO);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  close(file);
  act();
  XSync(display, False);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return support::FileText(path);
}

TEST(XErrors, EachKindOnceAndAnExtensionsRequestsApart) {
  support::PrivateServer server;
  const std::string home = support::IsolateResources();
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int shape_events = 0, shape_errors = 0, shape = 0;
  ASSERT_TRUE(XQueryExtension(display, "SHAPE", &shape, &shape_events, &shape_errors));
  InstallXErrorHandler();
  constexpr Window kGone = 0x7fffff; // no window of any client's
  const std::string reports = ReportsOf(display, [&] {
    for (int i = 0; i < 3; ++i) {
      XMapWindow(display, kGone);
      XUnmapWindow(display, kGone);
      // Two requests of one extension, one error each time.
      XShapeCombineMask(display, kGone, ShapeBounding, 0, 0, None, ShapeSet);
      XShapeSelectInput(display, kGone, ShapeNotifyMask);
    }
  });
  const std::string bad = "quarn: X error BadWindow (invalid Window parameter) in ";
  const std::string major = std::to_string(shape);
  EXPECT_EQ(reports, bad + "X_MapWindow; going on\n" + bad + "X_UnmapWindow; going on\n" + bad +
                         major + "." + std::to_string(kShapeMask) + "; going on\n" + bad + major +
                         "." + std::to_string(kShapeSelectInput) + "; going on\n");
  XCloseDisplay(display);
  std::filesystem::remove_all(home);
}

} // namespace
