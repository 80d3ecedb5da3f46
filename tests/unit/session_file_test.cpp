// Session files: where they go, their names and mode, and what a checkpoint leaves for the next
// session.
#include <gtest/gtest.h>

#include "persistence/model/restart_command.h"
#include "persistence/model/session_file.h"
#include "support/files.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 2026-12-24 09:05:03 UTC, worked out by hand: 20811 days since 1970, then 32703 s.
constexpr std::time_t kMoment = 20811LL * 86400 + 9 * 3600 + 5 * 60 + 3;
// Two maps that differ only in their lines, so a text comparison shows which one a file holds and
// whether the map has changed.
constexpr char kMap[] = "quarn.lines: 1_2, 3_4\nquarn.towns: \n";
constexpr char kOtherMap[] = "quarn.lines: 5_6, 7_8\nquarn.towns: \n";

// Each test gets its own scratch directory as HOME, so a checkpoint's default session directory
// lies inside it, at .local/state/quarn.
class SessionFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The expected names spell kMoment as 090503 UTC; with this zone, local time reads the same on
    // every machine.
    setenv("TZ", "UTC0", 1);
    setenv("HOME", dir_.c_str(), 1);
    // A state home inherited from the caller's environment would win over HOME and put the
    // checkpoint files outside the scratch directory.
    unsetenv("XDG_STATE_HOME");
  }

  // Gives the permission bits without the file type. A failed stat gives 0, which can't match the
  // 0600 or 0700 expected below.
  static mode_t Mode(const fs::path &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  const support::ScratchDirectory scratch_{"quarn-session-test"};
  // Must stay declared after scratch_: members are initialised in the order of declaration, and
  // this one reads scratch_.
  const fs::path dir_ = scratch_.path();
};

TEST_F(SessionFile, DirectoryIsTheStateHomesOrElseUnderHome) {
  struct Case {
    const char *state_home, *home, *expected; // null: unset; expected null: none
  };
  // An empty or relative XDG_STATE_HOME counts as unset and falls back to HOME. A relative or
  // unset HOME leaves no directory at all.
  for (const Case &c : {Case{"/state", "/home/u", "/state/quarn"},
                        Case{nullptr, "/home/u", "/home/u/.local/state/quarn"},
                        Case{"", "/home/u", "/home/u/.local/state/quarn"},
                        Case{"relative/state", "/home/u", "/home/u/.local/state/quarn"},
                        Case{nullptr, "relative", nullptr}, Case{nullptr, nullptr, nullptr}}) {
    SCOPED_TRACE(std::string(c.state_home ? c.state_home : "(unset)") + ", " +
                 (c.home ? c.home : "(unset)"));
    // Every row sets or unsets both variables, so nothing carries over from the row before.
    c.state_home ? setenv("XDG_STATE_HOME", c.state_home, 1) : unsetenv("XDG_STATE_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    const std::optional<std::string> dir = SessionDirectory();
    // A null expected can't be compared as a string, so it takes the other branch, where *dir is
    // read only if the expectation fails and there is a value to print.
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
  // With no umask, the 0600 and 0700 found below must come from the modes the writer itself
  // chooses.
  const mode_t old_umask = umask(0);
  const std::optional<std::string> first = WriteSessionFile(dir, kMoment, kMap);
  // This mask takes away the owner's write bit too: a file merely created with 0600 would end as
  // 0400, so the writer has to set the mode regardless of the umask.
  umask(0277);
  const std::optional<std::string> second = WriteSessionFile(dir, kMoment, kOtherMap);
  // The umask belongs to the whole process, so it is put back before the ASSERT, which leaves the
  // test on failure.
  umask(old_umask);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, (dir / "session-20261224-090503.quarn").string());
  // The same moment gives the same name, which the first file already holds, so the second takes
  // the suffix -2.
  EXPECT_EQ(*second, (dir / "session-20261224-090503-2.quarn").string());
  EXPECT_EQ(support::FileText(*first), kMap);
  EXPECT_EQ(support::FileText(*second), kOtherMap);
  EXPECT_EQ(Mode(*first), 0600u);
  EXPECT_EQ(Mode(*second), 0600u);
  EXPECT_EQ(Mode(dir_ / "a"), 0700u);
  EXPECT_EQ(Mode(dir), 0700u);
  // Just the two session files: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// First a parent of the directory is a plain file, then the directory itself is. Both must fail
// without creating anything beside it.
TEST_F(SessionFile, NoFileWhereTheDirectoryCannotBe) {
  support::WriteFile(dir_ / "file", "");
  EXPECT_FALSE(WriteSessionFile(dir_ / "file" / "quarn", kMoment, kMap));
  EXPECT_FALSE(WriteSessionFile(dir_ / "file", kMoment, kMap));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// CheckpointMap takes the map as it is now, then the map as it started, then the XENVIRONMENT of
// the start. In the result, discard names the file to remove later, and is empty when there is
// none.
TEST_F(SessionFile, CheckpointKeepsTheStartsFileOnlyForTheMapAsItStarted) {
  const std::string state = (dir_ / ".local/state/quarn").string();
  // Only a name: no file is made here, and the unchanged case still hands it back.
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
  // The earlier checkpoint's discard names from_session, so a restart that shared that file could
  // lose it. The moment is the same and the file still exists, hence -2.
  restart = CheckpointMap(kMoment, kOtherMap, kOtherMap, from_session);
  ASSERT_TRUE(restart && restart->xenvironment);
  EXPECT_EQ(*restart->xenvironment, state + "/session-20261224-090503-2.quarn");
  EXPECT_EQ(restart->discard, *restart->xenvironment);

  // A file beside the directory, whose name merely begins with the directory's, is the user's.
  support::WriteFile(state + "-old.quarn", kMap);
  // The path starts with the text of state but has no slash after it, so a bare prefix comparison
  // would wrongly take it for a session file.
  restart = CheckpointMap(kMoment, kMap, kMap, state + "-old.quarn");
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->discard, "");
}

// Which -xrm lines a restart that brings a session file leaves out.
TEST(RestartCommand, MapResourcesAreTheLinesTownsPlacesAndTheTownsPlaces) {
  const std::vector<std::string> towns = {"Mill", "Ash"};
  struct Case {
    const char *line;
    bool sets_the_map;
  };
  // Wildcards and class names count because they could reach a town's place. Oak is not in towns
  // and work_area is no town, so their x is kept; linesx shows that the whole last word must
  // match, and the title row that the value is not looked at.
  for (const Case &c :
       {Case{"quarn.lines: 1_2, 3_4", true}, Case{"*Lines:1_2", true},
        Case{"Gorvane.towns: Mill", true}, Case{"  quarn.places : 1_1", true},
        Case{"quarn*Mill.x: 5", true}, Case{"quarn*Ash*y: 5", true}, Case{"*x: 5", true},
        Case{"quarn*?.y: 1", true}, Case{"*XmPushButton.y: 3", true},
        Case{"quarn*Mill.Position: 2", true}, Case{"quarn*Oak.x: 5", false},
        Case{"quarn*work_area.x: 3", false}, Case{"quarn*work_area.width: 900", false},
        Case{"quarn.linesx: 1", false}, Case{"quarn.title: lines", false}, Case{"no colon", false},
        Case{": 1", false}}) {
    EXPECT_EQ(SetsTheMap(c.line, towns), c.sets_the_map) << c.line;
  }
}

TEST(RestartCommand, FirstStartsArgumentsEditedForTheCheckpoint) {
  const std::string file = "/state/quarn/session-1.quarn";
  // A filled discard marks a session file; an XENVIRONMENT with an empty discard is the user's own
  // file.
  const Restart session_file{file, file}, user_file{"/home/u/road.quarn", ""}, no_file{};
  // XENVIRONMENT now names the session file, so the user's own map file has to travel in a second
  // variable.
  const std::vector<std::string> env_session = {"env", "XENVIRONMENT=" + file,
                                                "QUARN_MAP_FILE=/home/u/road.quarn"};
  const std::vector<std::string> env_user = {"env", "XENVIRONMENT=/home/u/road.quarn"};
  struct Case {
    const char *what;
    std::vector<std::string> argv;
    Restart restart;
    std::vector<std::string> expected; // after the env words, with -geometry G at the end
  };
  using Words = std::vector<std::string>;
  // In the abbreviations row a lone -x stays, since it could begin -xrm or -xtsessionID, while the
  // last -geometry has no value and goes. In the last row -title takes the first -xrm as its
  // value, so the second one is the option that brings the work_area line.
  const std::vector<Case> cases = {
      {"as the first start", {"quarn"}, no_file, {"quarn", "-xtsessionID", "ID"}},
      {"a relative name made absolute",
       {"./bin/quarn", "map"},
       no_file,
       {"/home/u/./bin/quarn", "-xtsessionID", "ID", "map"}},
      {"a restart's own ID and place replaced",
       {"/usr/bin/quarn", "-xtsessionID", "OLD", "-geometry", "10x10+1+1"},
       no_file,
       {"/usr/bin/quarn", "-xtsessionID", "ID"}},
      {"the user's file keeps the command line's map",
       {"quarn", "-xrm", "quarn.lines: 1_1, 2_2", "-geom", "10x10"},
       user_file,
       {"quarn", "-xtsessionID", "ID", "-xrm", "quarn.lines: 1_1, 2_2"}},
      {"abbreviations, as Xlib takes them",
       {"quarn", "-xr", "quarn.lines: 1_1, 2_2", "-xt", "OLD", "-g", "1x1", "-x", "-geometry"},
       session_file,
       {"quarn", "-xtsessionID", "ID", "-x"}},
      {"the map's -xrm left out, the others and their order kept, a last one alone dropped",
       {"quarn", "-title", "-xrm", "-xrm", "quarn*work_area.width: 900", "-iconic", "-xrm",
        "*towns: Mill", "-xrm", "quarn*Mill.x: 40", "-xrm"},
       session_file,
       {"quarn", "-xtsessionID", "ID", "-title", "-xrm", "-xrm", "quarn*work_area.width: 900",
        "-iconic"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const RestartContext context{c.argv,  "/home/u", "ID", "300x200+5+-7", "/home/u/road.quarn",
                                 {"Mill"}};
    // No file at all means no env words, so the command then starts with the program itself.
    Words expected =
        c.restart.discard.empty() ? c.restart.xenvironment ? env_user : Words{} : env_session;
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.insert(expected.end(), {"-geometry", "300x200+5+-7"});
    EXPECT_EQ(RestartCommand(context, c.restart), expected);
  }
}

// The restarted program must know that its map has no file of the user's.
TEST(RestartCommand, NoMapFileOfTheUsersIsSaidEmpty) {
  const Restart restart{"/s/f.quarn", "/s/f.quarn"};
  // The empty map file still yields QUARN_MAP_FILE= with nothing after it, rather than no
  // variable.
  EXPECT_EQ(RestartCommand({{"quarn"}, "/", "ID", "1x1+0+0", "", {}}, restart),
            (std::vector<std::string>{"env", "XENVIRONMENT=/s/f.quarn", "QUARN_MAP_FILE=", "quarn",
                                      "-xtsessionID", "ID", "-geometry", "1x1+0+0"}));
}

// A window that has no place yet (never realised) keeps the first start's.
TEST(RestartCommand, UnknownPlaceKeepsTheFirstStartsGeometry) {
  // The empty geometry in the context leaves the old -geometry pair in place, where a known one
  // would replace it. The session ID is still added.
  EXPECT_EQ(RestartCommand({{"quarn", "-geometry", "10x10+1+1"}, "/", "ID", "", "", {}}, Restart{}),
            (std::vector<std::string>{"quarn", "-xtsessionID", "ID", "-geometry", "10x10+1+1"}));
}

} // namespace
