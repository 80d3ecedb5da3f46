// A user's session with the running binary: a private server and resources, the main window,
// drawing and towns through XTest, the menus and the save dialog.
#include "session.h"

#include "support/process.h"

#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

// Acts on the program from outside: clicks and keys go in through the display, and results are
// read back by polling windows, process output and exit status for up to timeout_. Launch() fills
// quarn_ and window_, on which the other methods rely. PlaceTowns() yields the windows from which
// a test picks a sync town, and SaveAs() ends by clicking that town through Sync(). Fatal
// assertions leave only the method they stand in, so nested calls are wrapped in
// ASSERT_NO_FATAL_FAILURE to stop the caller too.
void QuarnSession::Launch(const LaunchOptions &options, const std::function<void(pid_t)> &started) {
  // A window left from an earlier run names no town of this one, and while it is not 0 SaveAs()
  // would sync with it.
  sync_town_ = {0, "", std::nullopt};
  // On a second launch the new process is constructed before the old object is destroyed, so a
  // test quits its first run beforehand.
  quarn_ = std::make_unique<QuarnProcess>(options);
  if (started)
    started(quarn_->pid());
  const std::optional<MainWindow> found = WaitForMainWindow(display_, timeout_);
  ASSERT_TRUE(found) << "quarn's main window did not appear; standard output "
                     << ::testing::PrintToString(quarn_->output());
  window_ = *found;
}

LaunchOptions QuarnSession::AsNobody(LaunchOptions options) {
  if (geteuid() != 0)
    return options;
  const std::string binary = home_ + "/quarn";
  // Throws if the copy already exists, so this works once per home directory.
  std::filesystem::copy_file(options.binary, binary);
  // Runs after the copy so that the binary changes owner too. lchown changes a symbolic link
  // itself, not what it points to. Files put here later keep their creator as owner.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(home_))
    EXPECT_EQ(lchown(entry.path().c_str(), kNobody.uid, kNobody.gid), 0) << entry.path();
  // The iterator gives only what lies below home_, not home_ itself.
  EXPECT_EQ(chown(home_.c_str(), kNobody.uid, kNobody.gid), 0) << home_;
  options.user = kNobody;
  options.binary = binary;
  return options;
}

void QuarnSession::ClickWork(XPoint at, bool shift) {
  ClickIn(display_, window_.work_area, at.x, at.y, shift);
}

void QuarnSession::DrawPolyline(const Polyline &line, short dx, short dy) {
  for (XPoint point : line)
    ClickWork(point);
  // The line must not be empty, for back(). Ending kNorth at (230,120) with (3,-4) clicks
  // (233,116). The casts are needed because short sums are int, which braces refuse to narrow.
  ClickWork({static_cast<short>(line.back().x + dx), static_cast<short>(line.back().y + dy)});
}

void QuarnSession::SetTownName(const std::string &name) {
  ClickIn(display_, window_.text_field, Geometry(display_, window_.text_field).width - 10, 10);
  TypeOver(display_, name);
}

::testing::AssertionResult QuarnSession::WaitForWorkAreaSize(unsigned width, unsigned height) {
  // Declared outside the lambda so that a failure can report the last size seen.
  Box work;
  if (WaitUntil(
          [&] {
            work = Geometry(display_, window_.work_area);
            return work.width == static_cast<int>(width) && work.height == static_cast<int>(height);
          },
          timeout_))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the work area is " << work.width << "x" << work.height
                                       << ", not " << width << "x" << height;
}

std::vector<Window> QuarnSession::WaitForTowns(size_t count) {
  std::vector<Window> towns;
  const bool done = WaitUntil(
      [&] {
        towns = ViewableChildren(display_, window_.work_area);
        return towns.size() == count;
      },
      timeout_);
  // Not fatal: after a timeout the caller gets the last list seen and has to check its size.
  EXPECT_TRUE(done) << "the work area holds " << towns.size() << " towns, waited for " << count;
  return towns;
}

Window QuarnSession::TownAt(const std::vector<Window> &towns, XPoint at) {
  for (Window town : towns) {
    const Box box = Geometry(display_, town);
    // The place must match exactly. The 0 returned otherwise is no window, so callers can test for
    // it.
    if (box.x == at.x && box.y == at.y)
      return town;
  }
  ADD_FAILURE() << "no town at (" << at.x << "," << at.y << ")";
  return 0;
}

std::vector<Window>
QuarnSession::PlaceTowns(const std::vector<std::pair<std::string, XPoint>> &places) {
  for (size_t i = 0; i < places.size(); ++i) {
    SetTownName(places[i].first);
    ClickWork(places[i].second);
    // Counts from an empty work area: two places wait for 1 town, then 2. A town already there
    // would break the count and give an empty result.
    if (WaitForTowns(i + 1).size() != i + 1)
      return {};
  }
  SetTownName("");
  // Matched by place, so the result follows the order of places whatever order the windows are
  // listed in.
  const std::vector<Window> towns = ViewableChildren(display_, window_.work_area);
  std::vector<Window> placed;
  for (const auto &place : places)
    placed.push_back(TownAt(towns, place.second));
  return placed;
}

void QuarnSession::ChooseEntry(Window cascade, size_t entries, size_t index) {
  const std::vector<Window> shown = OpenMenu(display_, cascade, entries, timeout_);
  // Guards the indexing below, which needs index to be less than entries.
  ASSERT_EQ(shown.size(), entries) << "the menu did not open with " << entries << " entries";
  ClickCentre(display_, shown[index]);
}

void QuarnSession::Quit() {
  ASSERT_NO_FATAL_FAILURE(ChooseEntry(window_.file_cascade, 2, 1));
  int status = -1;
  ASSERT_TRUE(quarn_->WaitForExit(&status, timeout_));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  // The server drops a client's windows when its connection closes, which can show after the exit.
  // Waiting keeps a next Launch() from finding the old window.
  ASSERT_TRUE(WaitUntil([&] { return FindTopLevel(display_, "quarn") == 0; }, timeout_))
      << "quarn's window outlived it";
}

void QuarnSession::SaveAs(const std::string &path, const std::string &printed) {
  const SaveDialog dialog = StartSave(display_, window_, path, timeout_);
  ASSERT_NE(dialog.selection, 0u) << (dialog.dialog ? "the save dialog does not show its selection"
                                                    : "the save dialog did not appear");
  // Return in the selection activates the default button, OK.
  PressKey(display_, "Return");
  EXPECT_TRUE(WaitUntil([&] { return !Viewable(display_, dialog.dialog); }, timeout_))
      << "the save dialog stayed up after Return";
  // A failure's message ends what the save prints, and its error dialog holds every other
  // window until it is closed.
  if (printed.ends_with("Can't open file: " + path + " ") ||
      printed.ends_with("Can't write file: " + path + " ")) {
    // Has to precede the sync, whose click the town could not answer while the dialog is up.
    ASSERT_NO_FATAL_FAILURE(DismissSaveError());
  }
  // With the output closed, the "Activate" line that Sync() waits for could not arrive.
  if (sync_town_.window && !quarn_->output_closed()) {
    ASSERT_NO_FATAL_FAILURE(Sync(printed));
  }
}

void QuarnSession::ShowAndCloseHelp() {
  std::vector<Window> bar = Children(display_, Parent(display_, window_.file_cascade));
  ASSERT_EQ(bar.size(), 2u);
  // Takes whichever child is not File, so the order of the two does not matter.
  const Window help_cascade = bar[0] == window_.file_cascade ? bar[1] : bar[0];
  ASSERT_NO_FATAL_FAILURE(ChooseEntry(help_cascade, 1, 0));
  Window dialog = 0;
  ASSERT_TRUE(
      WaitUntil([&] { return (dialog = FindTopLevel(display_, "helpbox_popup")) != 0; }, timeout_))
      << "the help dialog did not appear";
  // Its one button, Close, is the default one.
  CloseByReturn(dialog, "the help dialog");
}

void QuarnSession::DismissSaveError() {
  Window dialog = 0;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = FindTopLevel(display_, "save_error_popup")) != 0; },
                        timeout_))
      << "the error dialog of the save did not appear";
  CloseByReturn(dialog, "the error dialog of the save");
}

void QuarnSession::CloseByReturn(Window dialog, const char *what) {
  const Box box = Geometry(display_, dialog);
  // While the focus is PointerRoot, a key goes to the window under the pointer, so the move comes
  // first.
  MovePointer(display_, box.x + box.width / 2, box.y + box.height / 2);
  PressKey(display_, "Return");
  EXPECT_TRUE(WaitUntil([&] { return !Viewable(display_, dialog); }, timeout_))
      << what << " stayed up after Return";
}

void QuarnSession::Sync(const std::string &printed) {
  ASSERT_NE(sync_town_.window, 0u) << "no town to sync with";
  if (sync_town_.spot)
    ClickIn(display_, sync_town_.window, sync_town_.spot->x, sync_town_.spot->y);
  else
    ClickCentre(display_, sync_town_.window);
  // With printed empty and a town Alder, this waits for "Activate Alder\n".
  ASSERT_TRUE(quarn_->WaitForMoreOutput(printed + "Activate " + sync_town_.name + "\n", timeout_));
  // What it has drawn has left once it waits for events, and the server has taken it once it
  // has read all of it: a busy program's requests can wait behind a test's round trips. quarn
  // must go on waiting without running at all over a round trip of the test's own, by when the
  // server has sent it whatever those requests brought about.
  const pid_t pid = quarn_->pid();
  std::optional<long> unread;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // An unknown count passes here as 0 but cannot end the wait: below, an empty optional does
        // not equal 0. With 96 bytes unread, the attempt ends at once and is polled again.
        if ((unread = UnreadOutput(pid)).value_or(0) != 0)
          return false;
        // The count is read again after the rest, as output may have been written since the first
        // reading.
        return RestsOver(pid, [&] { XSync(display_, False); }) && UnreadOutput(pid) == 0;
      },
      timeout_))
      << "quarn did not come to rest waiting for events, "
      << (unread ? std::to_string(*unread) + " bytes of its output unread"
                 : "its output not to be told");
}

std::vector<Window> QuarnSession::Scales() {
  // Qualified because the member of the same name hides the free function.
  const std::vector<Window> scales = support::Scales(display_, window_);
  // Not fatal, so callers check the size before indexing.
  EXPECT_EQ(scales.size(), 2u) << "the command window does not hold two scales";
  return scales;
}

} // namespace e2e
