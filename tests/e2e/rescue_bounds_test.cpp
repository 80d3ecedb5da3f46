// End to end: the bound on a rescue made from a signal handler. The rescue hangs once its file
// has its name (quarn runs with hang_preload.cpp, whose fsync of a directory never returns); the
// alarm that the handler armed must still end quarn, by the signal it was ending by, with that
// one rescue file.
#include <gtest/gtest.h>

#include "sample_map.h"
#include "session.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kWithDrawn[] = "quarn.lines: 10_20, 110_20, 110_-5. 300_40, 350_90. 40_120, "
                              "200_120, 230_190\n"
                              "quarn.towns: Alder\n"
                              "quarn*Alder.x: 60\n"
                              "quarn*Alder.y: 240\n";

std::vector<std::string> RescueFiles(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("quarn-rescue-", 0) == 0)
      names.push_back(entry.path().filename());
  return names;
}

class RescueBounds : public QuarnSession {
protected:
  // quarn on the sample map, its directory syncs hanging, and a polyline drawn by hand, so
  // that there is something to rescue. No core file.
  void LaunchChanged() {
    WriteFile(home_ + "/map.ad", kResources);
    const char *asan = std::getenv("ASAN_OPTIONS");
    LaunchOptions options = WithEnvironment(
        {{"XENVIRONMENT", home_ + "/map.ad"},
         {"LD_PRELOAD", QUARN_HANG_PRELOAD},
         // Preloaded before the sanitizer's runtime, which would refuse to start.
         {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0"}});
    options.in_child = [] {
      const rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
    };
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    const std::vector<Window> towns = WaitForTowns(1);
    ASSERT_EQ(towns.size(), 1u);
    alder_ = towns[0];
    DrawPolyline(kDrawn, 2, 3);
    SyncWith(alder_, "Alder");
    ASSERT_NO_FATAL_FAILURE(Sync());
  }

  // Sends the signal; the first rescue file is to come no sooner than earliest after it, and
  // quarn to end by ending_by within limit, with that file alone holding the map.
  void ExpectBoundedEnd(int signal_number, int ending_by, std::chrono::seconds earliest,
                        std::chrono::seconds limit) {
    const auto sent = Clock::now();
    ASSERT_EQ(kill(quarn_->pid(), signal_number), 0);
    ASSERT_TRUE(WaitUntil([&] { return !RescueFiles(home_).empty(); }, limit)) << "no rescue file";
    EXPECT_GE(Clock::now() - sent, earliest) << "the rescue came before its time";
    int status = 0;
    ASSERT_TRUE(quarn_->WaitForExit(&status, limit)) << "the rescue was never ended";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending_by) << "wait status " << status;
    const std::vector<std::string> files = RescueFiles(home_);
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_EQ(FileText(home_ + "/" + files[0]), kWithDrawn);
  }

  Window alder_ = 0;
};

// A callback that never returns (Motif waits for its pointer grab while the test holds the
// server) keeps the loop from the signal: after the loop's grace of ten seconds the timer
// rescues, the rescue hangs, and ten seconds on the timer's second alarm ends quarn by the signal.
TEST_F(RescueBounds, ATimerRescueThatHangsIsEndedByTheNextAlarm) {
  ASSERT_NO_FATAL_FAILURE(LaunchChanged());
  XGrabServer(display_);
  ClickCentre(display_, window_.file_cascade);
  ASSERT_TRUE(WaitUntil([&] { return support::HeldInARoundTrip(quarn_->pid()); }))
      << "quarn is not held in a round trip";
  ExpectBoundedEnd(SIGTERM, SIGTERM, std::chrono::seconds(9), std::chrono::seconds(40));
  XUngrabServer(display_);
  XSync(display_, False);
}

// A crash rescues from its own handler, which arms the bound: the rescue hangs, and ten seconds
// on the alarm ends quarn by the crash's signal.
TEST_F(RescueBounds, ACrashRescueThatHangsIsEndedByTheAlarm) {
  ASSERT_NO_FATAL_FAILURE(LaunchChanged());
  const auto sent = Clock::now();
  ExpectBoundedEnd(SIGSEGV, SIGSEGV, std::chrono::seconds(0), std::chrono::seconds(30));
  EXPECT_GE(Clock::now() - sent, std::chrono::seconds(9)) << "the hanging rescue was not held";
}

} // namespace
} // namespace e2e
