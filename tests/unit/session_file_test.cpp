// Session files: where they go, their names and mode, and what a checkpoint leaves for the next
// session.
#include <gtest/gtest.h>

#include "persistence/model/session_file.h"
#include "support/files.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// 2026-12-24 09:05:03 UTC, worked out by hand: 20811 days since 1970, then 32703 s.
constexpr std::time_t kMoment = 20811LL * 86400 + 9 * 3600 + 5 * 60 + 3;
constexpr char kMap[] = "quarn.lines: 1_2, 3_4\nquarn.towns: \n";
constexpr char kOtherMap[] = "quarn.lines: 5_6, 7_8\nquarn.towns: \n";

class SessionFile : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    setenv("HOME", dir_.c_str(), 1);
    unsetenv("XDG_STATE_HOME");
  }

  static mode_t Mode(const fs::path &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  const support::ScratchDirectory scratch_{"quarn-session-test"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(SessionFile, DirectoryIsTheStateHomesOrElseUnderHome) {
  struct Case {
    const char *state_home, *home, *expected; // null: unset; expected null: none
  };
  for (const Case &c : {Case{"/state", "/home/u", "/state/quarn"},
                        Case{nullptr, "/home/u", "/home/u/.local/state/quarn"},
                        Case{"", "/home/u", "/home/u/.local/state/quarn"},
                        Case{"relative/state", "/home/u", "/home/u/.local/state/quarn"},
                        Case{nullptr, "relative", nullptr}, Case{nullptr, nullptr, nullptr}}) {
    SCOPED_TRACE(std::string(c.state_home ? c.state_home : "(unset)") + ", " +
                 (c.home ? c.home : "(unset)"));
    c.state_home ? setenv("XDG_STATE_HOME", c.state_home, 1) : unsetenv("XDG_STATE_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    const std::optional<std::string> dir = SessionDirectory();
    if (c.expected)
      EXPECT_EQ(dir.value_or("(none)"), c.expected);
    else
      EXPECT_FALSE(dir) << *dir;
  }
}

// The directory and its missing parents are made private; each file is new, whole and 0600
// whatever the umask, under the next free name.
TEST_F(SessionFile, EachFileIsNewPrivateAndWhole) {
  const fs::path dir = dir_ / "a" / "b" / "quarn";
  const mode_t old_umask = umask(0);
  const std::optional<std::string> first = WriteSessionFile(dir, kMoment, kMap);
  umask(0277);
  const std::optional<std::string> second = WriteSessionFile(dir, kMoment, kOtherMap);
  umask(old_umask);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, (dir / "session-20261224-090503.quarn").string());
  EXPECT_EQ(*second, (dir / "session-20261224-090503-2.quarn").string());
  EXPECT_EQ(support::FileText(*first), kMap);
  EXPECT_EQ(support::FileText(*second), kOtherMap);
  EXPECT_EQ(Mode(*first), 0600u);
  EXPECT_EQ(Mode(*second), 0600u);
  EXPECT_EQ(Mode(dir_ / "a"), 0700u);
  EXPECT_EQ(Mode(dir), 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(SessionFile, NoFileWhereTheDirectoryCannotBe) {
  support::WriteFile(dir_ / "file", "");
  EXPECT_FALSE(WriteSessionFile(dir_ / "file" / "quarn", kMoment, kMap));
  EXPECT_FALSE(WriteSessionFile(dir_ / "file", kMoment, kMap));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SessionFile, CheckpointKeepsTheStartsFileOnlyForTheMapAsItStarted) {
  const std::string state = (dir_ / ".local/state/quarn").string();
  const std::string saved = (dir_ / "saved.quarn").string();
  // Unchanged: the same XENVIRONMENT, or none, and nothing to discard.
  std::optional<Restart> restart = CheckpointMap(kMoment, kMap, kMap, saved);
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->xenvironment.value_or("(none)"), saved);
  EXPECT_EQ(restart->discard, "");
  restart = CheckpointMap(kMoment, kMap, kMap, std::nullopt);
  ASSERT_TRUE(restart);
  EXPECT_FALSE(restart->xenvironment);
  EXPECT_FALSE(fs::exists(state));

  // Changed: a new session file, which the discard removes.
  restart = CheckpointMap(kMoment, kOtherMap, kMap, saved);
  ASSERT_TRUE(restart && restart->xenvironment);
  EXPECT_EQ(*restart->xenvironment, state + "/session-20261224-090503.quarn");
  EXPECT_EQ(restart->discard, *restart->xenvironment);
  EXPECT_EQ(support::FileText(*restart->xenvironment), kOtherMap);

  // Unchanged since it came from a session file: a file of its own all the same.
  const std::string from_session = *restart->xenvironment;
  restart = CheckpointMap(kMoment, kOtherMap, kOtherMap, from_session);
  ASSERT_TRUE(restart && restart->xenvironment);
  EXPECT_EQ(*restart->xenvironment, state + "/session-20261224-090503-2.quarn");
  EXPECT_EQ(restart->discard, *restart->xenvironment);

  // A file beside the directory, whose name merely begins with the directory's, is the user's.
  support::WriteFile(state + "-old.quarn", kMap);
  restart = CheckpointMap(kMoment, kMap, kMap, state + "-old.quarn");
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->discard, "");
}

} // namespace
