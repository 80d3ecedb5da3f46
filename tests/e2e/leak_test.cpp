// End to end: rounds of everything a user or the session does that opens a file or makes X
// resources (saves over the same map, checkpoints of the session, the help dialog, rescales, a
// town placed and removed, polylines) leave quarn holding what it held after the first round: the
// same open descriptors, and as many windows, pixmaps, GCs and every other kind of X resource.
// Memory is the ASan build's to check, whose leak check fails quarn's exit at the Quit. A rescue
// ends the process, so it cannot be among the rounds.
#include <gtest/gtest.h>

#include "session.h"
#include "support/gestures.h"
#include "support/input.h"
#include "support/resources.h"
#include "support/session_manager.h"
#include "support/window_tree.h"

#include <filesystem>

namespace e2e {
namespace {

constexpr XPoint kReach = {300, 60};

class Leaks : public QuarnSession {
protected:
  void Round(int n) {
    const short y = static_cast<short>(120 + 10 * n);
    DrawPolyline({{40, y}, {200, y}, {230, static_cast<short>(y + 40)}}, 3, 3);
    // A second town beside the sync town, and its removal.
    SetTownName("Reach");
    ClickWork(kReach);
    SetTownName("");
    const Window reach = TownAt(WaitForTowns(2), kReach);
    ASSERT_NE(reach, 0u);
    ClickCentre(display_, reach, true);
    ASSERT_TRUE(WaitUntil([&] { return !Viewable(display_, reach); }, timeout_));
    // A rescale each way, each key one of its own.
    FocusScale(display_, scales_[n % 2]);
    PressKey(display_, "Right");
    PressKey(display_, "Left");
    // A checkpoint while the map is unsaved writes a session file.
    ASSERT_NO_FATAL_FAILURE(Sync());
    const int done = client_->saves_done;
    manager_.SaveYourself(*client_, false);
    ASSERT_TRUE(manager_.ServeUntil([&] { return client_->saves_done > done; }, timeout_))
        << "no SaveYourselfDone";
    EXPECT_TRUE(client_->last_save_succeeded);
    manager_.SaveComplete(*client_);
    ASSERT_NO_FATAL_FAILURE(SaveAs(map_));
    ASSERT_NO_FATAL_FAILURE(ShowAndCloseHelp());
    ASSERT_NO_FATAL_FAILURE(Sync());
  }

  std::string map_ = home_ + "/leak.quarn";
  std::vector<Window> scales_;
  SessionManager manager_;
  SessionManager::Client *client_ = nullptr;
};

TEST_F(Leaks, NoDescriptorOrXResourceGrowsOverASession) {
  // In a session: quarn registers and answers the checkpoint that a new client is asked for
  // before its window shows.
  ASSERT_NO_FATAL_FAILURE(
      Launch(WithEnvironment({{"SESSION_MANAGER", manager_.address()}}), [&](pid_t) {
        ASSERT_TRUE(manager_.ServeUntil(
            [&] { return !manager_.clients().empty() && manager_.clients()[0]->saves_done == 1; },
            timeout_))
            << "quarn did not join the session";
        client_ = manager_.clients()[0].get();
      }));
  scales_ = Scales();
  ASSERT_EQ(scales_.size(), 2u);
  const std::vector<Window> sync = PlaceTowns({{"Sync", {40, 40}}});
  ASSERT_EQ(sync.size(), 1u);
  SyncWith(sync[0], "Sync");
  // The first round creates the dialogs, which stay for the rest of the run, and the map's file.
  ASSERT_NO_FATAL_FAILURE(Round(0));
  const std::map<int, std::string> descriptors = OpenDescriptors(quarn_->pid());
  const std::map<std::string, int> resources = ClientResources(display_, window_.shell);
  ASSERT_FALSE(descriptors.empty()) << "quarn's descriptors cannot be read";
  ASSERT_GT(resources.count("GC"), 0u) << "the server tells no resources of quarn's";
  ASSERT_GT(resources.count("PIXMAP"), 0u);
  ASSERT_GT(resources.count("WINDOW"), 0u);
  for (int n = 1; n <= 10; ++n) {
    ASSERT_NO_FATAL_FAILURE(Round(n)) << "round " << n;
    EXPECT_EQ(OpenDescriptors(quarn_->pid()), descriptors)
        << "after round " << n << ": " << Describe(OpenDescriptors(quarn_->pid()))
        << "\nafter the first: " << Describe(descriptors);
    EXPECT_EQ(ClientResources(display_, window_.shell), resources)
        << "after round " << n << ": " << Describe(ClientResources(display_, window_.shell))
        << "\nafter the first: " << Describe(resources);
  }
  std::error_code error;
  EXPECT_FALSE(std::filesystem::is_empty(home_ + "/.local/state/quarn", error))
      << "no checkpoint left a session file";
  std::cout << "held after each round: " << descriptors.size() << " descriptors; "
            << Describe(resources) << "\n";
  ASSERT_NO_FATAL_FAILURE(Quit());
}

} // namespace
} // namespace e2e
