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
#include <sys/time.h>
#include <sys/wait.h>
#include <tuple>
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
    _exit(setrlimit(RLIMIT_FSIZE, &limit) == 0 && !WriteNewFile(dir_, kRescueFile, local_, map)
              ? 0
              : 1);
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

// The rescue's own calendar against the C library's, across leap days, the turn of centuries,
// before 1970, and offsets that cross midnight and the year.
TEST(ShiftedTime, AgreesWithTheCLibrary) {
  constexpr std::time_t kDay = 86400;
  const struct {
    std::time_t now;
    long offset;
  } cases[] = {
      {0, 0},
      {0, -1},
      {-1, 0},
      {kMoment, 3 * 3600},
      {kMoment, -14 * 3600},
      {951782400, 0},                // 2000-02-29
      {951782400 - 1, 0},            // 2000-02-28 23:59:59
      {4107542400, 0},               // 2100-03-01, after no leap day
      {4107542400 - kDay, 0},        // 2100-02-28
      {1704067199, 5 * 3600 + 1800}, // 2023-12-31 23:59:59 UTC, already 2024 east of it
      {1709164800, -3600},           // 2024-02-29 00:00 UTC, still the 28th west of it
      {-2208988800, 0},              // 1900-01-01
      {253402300799, 0},             // 9999-12-31 23:59:59
  };
  for (const auto &c : cases) {
    const std::time_t shifted = c.now + c.offset;
    std::tm expected{};
    ASSERT_TRUE(gmtime_r(&shifted, &expected));
    const std::tm got = ShiftedTime(c.now, c.offset);
    EXPECT_EQ(std::tuple(got.tm_year, got.tm_mon, got.tm_mday, got.tm_hour, got.tm_min, got.tm_sec),
              std::tuple(expected.tm_year, expected.tm_mon, expected.tm_mday, expected.tm_hour,
                         expected.tm_min, expected.tm_sec))
        << c.now << " " << c.offset;
  }
}

// A new file clears what killed writers of every kind left in its directory, as a save does:
// a checkpoint's temporary in the session directory would otherwise stay there for good.
TEST_F(RescueFile, NewFilesClearWhatKilledWritersLeft) {
  const std::string dead = std::to_string(99999999);
  const std::time_t now = std::time(nullptr);
  const timeval long_ago[2] = {{now - 601, 0}, {now - 601, 0}};
  const std::pair<std::string, bool> left[] = {
      {".quarn-session-" + dead + "-0", true},
      {".quarn-rescue-" + dead + "-3", true},
      {".quarn-save-" + dead + "-1", true},
      {".quarn-session-" + dead + "-1", false}, // too young: a writer on another host may own it
  };
  for (const auto &[name, old] : left) {
    std::ofstream(dir_ / name) << "part of a map";
    if (old) {
      ASSERT_EQ(utimes((dir_ / name).c_str(), long_ago), 0);
    }
  }
  ASSERT_TRUE(WriteNewFile(dir_, {"session-", kSessionTemporary}, local_, kMap));
  for (const auto &[name, old] : left)
    EXPECT_EQ(fs::exists(dir_ / name), !old) << name;
  EXPECT_EQ(support::FileText(dir_ / "session-20261224-120503.quarn"), kMap);
}

} // namespace
