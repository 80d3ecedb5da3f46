// A user's session with the running binary: a private server and resources, the main window,
// drawing and towns through XTest, the menus and the save dialog.
#pragma once

// gtest first: the X headers define None and Bool as macros.
#include <gtest/gtest.h>

#include "quarn_process.h"
#include "screen.h"
#include "support/dialogs.h"
#include "support/files.h"
#include "support/gestures.h"
#include "support/xvfb.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

class QuarnSession : public ::testing::Test {
protected:
  // Starts quarn and waits for its main window. started, if given, runs once the process
  // exists, before the wait.
  void Launch(const LaunchOptions &options = {},
              const std::function<void(pid_t)> &started = nullptr);
  // The options for running as nobody when the test runs as root, so that permission bits
  // count: from a copy of the binary in the home directory, which nobody then owns with all in
  // it, as the build tree may lie where nobody cannot reach it. As they are otherwise.
  LaunchOptions AsNobody(LaunchOptions options);

  void ClickWork(XPoint at, bool shift = false);
  // Clicks each point, then finishes next to the last one, off by (dx, dy).
  void DrawPolyline(const Polyline &line, short dx, short dy);
  // Replaces the text field's text: select all, then type over it (or delete it).
  void SetTownName(const std::string &name);

  // Waits for the work area to take the given size, as after a change of the scales.
  ::testing::AssertionResult WaitForWorkAreaSize(unsigned width, unsigned height);
  // Waits for the work area to hold exactly count town buttons and gives their windows.
  std::vector<Window> WaitForTowns(size_t count);
  // The town window standing at the given place in the work area; fails if there is none.
  Window TownAt(const std::vector<Window> &towns, XPoint at);
  // Places each town in turn, waiting for its button, and empties the text field again.
  // Gives the towns' windows in the order placed.
  std::vector<Window> PlaceTowns(const std::vector<std::pair<std::string, XPoint>> &places);

  // Opens a pulldown of the menu bar that has the given number of entries and clicks one,
  // counted from the top: File's are "Save..." and "Quit".
  void ChooseEntry(Window cascade, size_t entries, size_t index);
  // Quits through File > Quit and waits until its windows are gone from the server.
  void Quit();
  // File > Save..., the path typed over the selection (or the selection deleted), then Return.
  // Ends with Sync(printed), so the save has been handled: printed is what the save says first,
  // such as a failure's message, whose error dialog it closes first. Without a sync town, or with
  // the output closed, the test waits for the file itself.
  void SaveAs(const std::string &path, const std::string &printed = "");
  // Help > Help, then Return with the pointer over the dialog, which closes it.
  void ShowAndCloseHelp();
  // Waits for the error dialog of a failed save and closes it by Return; until then it holds
  // every other window of the program.
  void DismissSaveError();
  // Return with the pointer over a dialog whose default button closes it.
  void CloseByReturn(Window dialog, const char *what);

  // The scales' windows, width first: the command window's children that have children.
  std::vector<Window> Scales();

  // Everything sent to the program so far has been handled once the sync town answers a click:
  // the program handles events in order. Clicks it and waits for printed (what the program
  // says after the output last waited for), then its "Activate NAME"; then waits until the
  // program rests, waiting for events with all it has drawn read by the server.
  void Sync(const std::string &printed = "");

  // The town that Sync() clicks at spot, in its window (its middle if not given), where no
  // other town covers it and in view; a window of 0 leaves none. Launch() forgets it.
  void SyncWith(Window town, const std::string &name, std::optional<XPoint> spot = std::nullopt) {
    sync_town_ = {town, name, spot};
  }

  PrivateDisplay private_;
  const std::string home_ = private_.home();
  Display *display_ = private_.display(); // 0 once the server has been ended
  std::unique_ptr<QuarnProcess> quarn_;
  MainWindow window_;
  // Every wait of the session, for a program that is slow to answer.
  std::chrono::milliseconds timeout_ = kTimeout;

private:
  struct SyncTown {
    Window window;
    std::string name;
    std::optional<XPoint> spot;
  };
  SyncTown sync_town_{0, "", std::nullopt};
};

} // namespace e2e
