// The real widget tree on a private server, driven in-process.
#include "app_fixture.h"

#include "persistence/save.h"
#include "shell/startup.h"

#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

#include <filesystem>
#include <fstream>

void QuarnApp::Start(std::vector<std::string> args) {
  // Motif keeps per-display caches for the life of the process, so a second tree on a second
  // server fails in the toolkit. ctest runs every test in a process of its own.
  static bool started = false;
  ASSERT_FALSE(started) << "one test per process: run through ctest or with --gtest_filter";
  started = true;

  home_ = IsolateResources();
  if (!xdefaults_.empty()) {
    std::ofstream(home_ + "/.Xdefaults") << xdefaults_;
  }
  server_ = std::make_unique<PrivateServer>(screen_, server_options_);

  args.insert(args.begin(), "quarn");
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  toplevel_ = StartUp(&app_, &argc, argv.data(), &data_, &app_data_);
  display_ = XtDisplay(toplevel_);
  // Until the work area has been exposed, its first expose has not set the bit gravity.
  for (int i = 0; i < 100 && first_expose; ++i) {
    Pump();
    if (first_expose)
      XtAppProcessEvent(app_, XtIMXEvent);
  }
  Pump();
}

void QuarnApp::TearDown() {
  if (app_) {
    // The program keeps its contexts and its exposed region for the whole run; closing the display
    // would drop Xt's cache entry and leave the context's memory behind, unreferenced.
    if (data_.gc)
      XtReleaseGC(data_.work_area, data_.gc);
    if (data_.line_gc)
      XtReleaseGC(data_.work_area, data_.line_gc);
    if (data_.exposed)
      XDestroyRegion(data_.exposed);
    XtDestroyApplicationContext(app_); // closes the display before its server goes
    app_ = nullptr;
  }
  server_.reset();
  if (!home_.empty())
    std::filesystem::remove_all(home_);
}

void QuarnApp::Pump() {
  for (;;) {
    XSync(display_, False);
    if (!(XtAppPending(app_) & XtIMXEvent))
      return;
    while (XtAppPending(app_) & XtIMXEvent)
      XtAppProcessEvent(app_, XtIMXEvent);
  }
}

Window QuarnApp::work_window() const { return XtWindow(data_.work_area); }

int QuarnApp::work_x() const {
  int x, y;
  RootPosition(display_, work_window(), &x, &y);
  return x;
}

int QuarnApp::work_y() const {
  int x, y;
  RootPosition(display_, work_window(), &x, &y);
  return y;
}

void QuarnApp::ClickAt(int x, int y, unsigned button) {
  Click(display_, work_x() + x, work_y() + y, button);
  Pump();
}

void QuarnApp::ShiftClickAt(int x, int y, unsigned button) {
  ShiftClick(display_, work_x() + x, work_y() + y, button);
  Pump();
}

void QuarnApp::MoveTo(int x, int y) {
  MovePointer(display_, work_x() + x, work_y() + y);
  Pump();
}

void QuarnApp::SetTownName(const char *name) {
  XmTextFieldSetString(data_.textf, const_cast<char *>(name));
  Pump();
}

void QuarnApp::ClickWidget(Widget w) {
  // A gadget draws in its parent's window, at its own offset there.
  const bool gadget = !XtIsWidget(w);
  Position x = 0, y = 0;
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, nullptr);
  int root_x, root_y;
  RootPosition(display_, XtWindow(gadget ? XtParent(w) : w), &root_x, &root_y);
  if (!gadget)
    x = y = 0;
  Click(display_, root_x + x + width / 2, root_y + y + height / 2);
  Pump();
}

void QuarnApp::OpenSaveDialog() {
  Widget save = MenuEntry("File", "Save...");
  ASSERT_NE(save, nullptr);
  XtCallCallbacks(save, XmNactivateCallback, nullptr);
  Pump();
  ASSERT_NE(save_dialog, nullptr);
}

Widget QuarnApp::MenuEntry(const char *cascade, const char *entry) const {
  Widget pane = nullptr;
  XtVaGetValues(XtNameToWidget(toplevel_, (std::string("main_window.menu_bar.") + cascade).c_str()),
                XmNsubMenuId, &pane, nullptr);
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(pane, XmNchildren, &children, XmNnumChildren, &n, nullptr);
  for (Cardinal i = 0; i < n; ++i)
    if (std::string(XtName(children[i])) == entry)
      return children[i];
  return nullptr;
}

Pixels QuarnApp::WorkPixels(int x, int y, int width, int height) {
  Pump();
  return Grab(display_, work_window(), x, y, width, height);
}

unsigned long QuarnApp::black() const { return BlackPixel(display_, DefaultScreen(display_)); }

unsigned long QuarnApp::background() const {
  Pixel pixel = 0;
  XtVaGetValues(data_.work_area, XmNbackground, &pixel, nullptr);
  return pixel;
}

Pixels QuarnApp::Expected(const std::function<void(Drawable, GC)> &draw) {
  const int depth = DefaultDepth(display_, DefaultScreen(display_));
  Pixmap pixmap = XCreatePixmap(display_, work_window(), kViewWidth, kViewHeight, depth);
  GC fill = XCreateGC(display_, pixmap, 0, nullptr);
  XSetForeground(display_, fill, background());
  XFillRectangle(display_, pixmap, fill, 0, 0, kViewWidth, kViewHeight);
  // A context of the test's own: the expected lines owe nothing to the program's contexts.
  GC line = XCreateGC(display_, pixmap, 0, nullptr);
  XSetForeground(display_, line, black());
  draw(pixmap, line);
  Pixels pixels = Grab(display_, pixmap, 0, 0, kViewWidth, kViewHeight);
  XFreeGC(display_, line);
  XFreeGC(display_, fill);
  XFreePixmap(display_, pixmap);
  return pixels;
}
