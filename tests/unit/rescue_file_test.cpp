// Rescue files and the new files they share their writer with: their names, never one over
// another, their mode, where they go, and the temporary files that killed writers leave.
#include <gtest/gtest.h>

#include "persistence/model/rescue_file.h"
#include "support/files.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 2026-12-24 09:05:03 UTC, worked out by hand: 20811 days since 1970, then 32703 s.
constexpr std::time_t kMoment = 20811LL * 86400 + 9 * 3600 + 5 * 60 + 3;
constexpr char kMap[] = "quarn.lines: 1_2, 3_4\nquarn.towns: \n";

class RescueFile : public ::testing::Test {
protected:
  void SetUp() override {
    // Three hours east of UTC, so that local time shows in the name.
    setenv("TZ", "QRN-3", 1);
    tzset();
    local_ = {};
    localtime_r(&kMoment, &local_);
  }
  // The rescue as the program makes it: planned beforehand, written at now.
  static std::optional<std::string> Rescue(std::time_t now, std::string_view text) {
    RescuePlan plan;
    PlanRescue(plan, now);
    FilePath path;
    if (!WriteRescueNow(plan, now, TextAtHand(text), path))
      return std::nullopt;
    return std::string(path.view());
  }

  const support::ScratchDirectory scratch_{"quarn-rescue-test"};
  const fs::path dir_ = scratch_.path();
  std::tm local_{};
};

TEST_F(RescueFile, NamesCarryLocalTimeAndCount) {
  EXPECT_EQ(RescueFileName(local_, 1), "quarn-rescue-20261224-120503.quarn");
  EXPECT_EQ(RescueFileName(local_, 2), "quarn-rescue-20261224-120503-2.quarn");
  EXPECT_EQ(RescueFileName(local_, 12), "quarn-rescue-20261224-120503-12.quarn");
}

// Whatever holds a name already, a file or a link to nowhere, keeps it and is not touched; the
// mode is 0600 even under a umask that would take the owner's write bit.
TEST_F(RescueFile, NeverOverAnExistingName) {
  std::ofstream(dir_ / "quarn-rescue-20261224-120503.quarn") << "first";
  fs::create_symlink(dir_ / "elsewhere", dir_ / "quarn-rescue-20261224-120503-2.quarn");
  const mode_t old_umask = umask(0277);
  const std::optional<std::string> path = WriteNewFile(dir_, kRescueFile, local_, kMap);
  umask(old_umask);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (dir_ / "quarn-rescue-20261224-120503-3.quarn").string());
  EXPECT_EQ(support::FileText(*path), kMap);
  struct stat st {};
  ASSERT_EQ(stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(support::FileText(dir_ / "quarn-rescue-20261224-120503.quarn"), "first");
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));

  // The next rescue of the same second takes the next name; no temporary file stays.
  EXPECT_EQ(WriteNewFile(dir_, kRescueFile, local_, "second"),
            (dir_ / "quarn-rescue-20261224-120503-4.quarn").string());
  EXPECT_EQ(support::FileText(*path), kMap);
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir_))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"quarn-rescue-20261224-120503-2.quarn",
                                             "quarn-rescue-20261224-120503-3.quarn",
                                             "quarn-rescue-20261224-120503-4.quarn",
                                             "quarn-rescue-20261224-120503.quarn"}));
}

// A rescue that cannot be written whole leaves no file at all, under any name: here a file-size
// limit stops it part-way, in a child.
TEST_F(RescueFile, FailedRescueLeavesNothing) {
  const std::string map = "quarn.lines: " + std::string(8192, '1') + "\n";
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{4096, 4096};
    signal(SIGXFSZ, SIG_IGN);
    _exit(setrlimit(RLIMIT_FSIZE, &limit) == 0 && !WriteNewFile(dir_, kRescueFile, local_, map) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_TRUE(fs::is_empty(dir_)) << (*fs::directory_iterator(dir_)).path();
}

// $HOME first; the working directory when HOME is unset, empty or takes no file.
TEST_F(RescueFile, HomeOrElseTheWorkingDirectory) {
  const fs::path home = dir_ / "home", work = dir_ / "work";
  fs::create_directories(home);
  fs::create_directories(work);
  const fs::path cwd = fs::current_path();
  ASSERT_EQ(chdir(work.c_str()), 0);
  const std::string name = "quarn-rescue-20261224-120503.quarn";

  setenv("HOME", (home.string() + "/").c_str(), 1);
  EXPECT_EQ(Rescue(kMoment, kMap), (home / name).string());
  setenv("HOME", (dir_ / "no-such-home").c_str(), 1);
  EXPECT_EQ(Rescue(kMoment, kMap), (work / name).string());
  setenv("HOME", "", 1);
  EXPECT_EQ(Rescue(kMoment, kMap), (work / "quarn-rescue-20261224-120503-2.quarn").string());
  unsetenv("HOME");
  EXPECT_EQ(Rescue(kMoment, kMap), (work / "quarn-rescue-20261224-120503-3.quarn").string());
  EXPECT_EQ(support::FileText(home / name), kMap);
  EXPECT_FALSE(fs::exists(dir_ / "no-such-home"));
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

} // namespace
