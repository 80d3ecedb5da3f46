// The real widget tree on a private server, driven in-process: events are pumped by hand.
#pragma once

// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include "app_data.h"
#include "drawing/draw_data.h"
#include "support/input.h"
#include "support/pixels.h"
#include "support/xvfb.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The layer above the support library, which it builds on.
using namespace support;

class QuarnApp : public ::testing::Test {
protected:
  // Extra command-line arguments, such as -xrm settings, before the tree is built.
  void Start(std::vector<std::string> args = {});
  void TearDown() override;

  // Handles every event the server has for the program, until it has no more.
  void Pump();

  Display *display() const { return display_; }
  Window work_window() const;
  // The work area's origin on the root window.
  int work_x() const;
  int work_y() const;

  // Input at work-area coordinates, handled before returning.
  void ClickAt(int x, int y, unsigned button = 1);
  void ShiftClickAt(int x, int y, unsigned button = 1);
  void MoveTo(int x, int y);
  void SetTownName(const char *name);
  // A real click in the middle of a widget or gadget, handled before returning.
  void ClickWidget(Widget w);
  // An entry of a menu bar's pulldown, by name ("Save..." holds dots, which name lookups split).
  Widget MenuEntry(const char *cascade, const char *entry) const;
  // File > Save..., as its callback runs on a click; the dialog then exists.
  void OpenSaveDialog();

  // The work area's pixels in the given rectangle.
  Pixels WorkPixels(int x, int y, int width, int height);
  unsigned long black() const;
  unsigned long background() const;

  // The visible corner of the work area as it should look: its background, then what draw puts
  // on a pixmap of the same depth, given a context of the test's own that draws black lines.
  static constexpr int kViewWidth = 540, kViewHeight = 300;
  Pixels Expected(const std::function<void(Drawable, GC)> &draw);
  Pixels View() { return WorkPixels(0, 0, kViewWidth, kViewHeight); }

  std::unique_ptr<PrivateServer> server_;
  XtAppContext app_ = nullptr;
  Widget toplevel_ = nullptr;
  Display *display_ = nullptr;
  DrawData data_{};
  AppData app_data_{};
  std::string home_;
  std::string xdefaults_;               // written to the private HOME's .Xdefaults before start-up
  std::string screen_ = "1280x1024x24"; // the private server's screen, set before start-up
  std::vector<std::string> server_options_; // and its further options
};
