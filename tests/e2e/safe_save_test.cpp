// End to end: saves replace a file whole or not at all and keep what the file was (a link, its
// mode, its other names); output that nobody reads costs quarn nothing.
#include <gtest/gtest.h>

#include "sample_map.h"
#include "session.h"

#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kOldMap[] = "quarn.lines: 1_1, 2_2\nquarn.towns: Old\nquarn*Old.x: 5\n"
                           "quarn*Old.y: 6\n";

std::vector<std::string> Names(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat Stat(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

class SafeSave : public QuarnSession {
protected:
  void LaunchWithMap(LaunchOptions options = {}) {
    WriteFile(home_ + "/map.ad", kResources);
    options.env.push_back({"XENVIRONMENT", home_ + "/map.ad"});
    ASSERT_NO_FATAL_FAILURE(Launch(options));
    const std::vector<Window> towns = WaitForTowns(1);
    ASSERT_EQ(towns.size(), 1u);
    alder_ = towns[0];
    SyncWith(alder_, "Alder");
  }

  // The map of kWholeMap: the loaded half and a polyline and a town made by hand.
  void CompleteTheMap() {
    DrawPolyline(kDrawn, 2, 3);
    SetTownName("Brook");
    ClickWork(kBrook);
    ASSERT_EQ(WaitForTowns(2).size(), 2u);
    SetTownName("");
  }

  Window alder_ = 0;
};

// With a file-size limit, the write stops part-way. The old map stays byte for byte, a new file
// is not left half-made, and no temporary file stays behind. quarn ignores SIGXFSZ itself: the
// child leaves it as it was, so that the limit would otherwise kill the program.
TEST_F(SafeSave, WriteCutShortLeavesTheOldFile) {
  const rlim_t limit = 4096;
  std::string lines = "quarn.lines: ";
  for (int unit = 0; unit < 12; ++unit)
    for (int point = 0; point < 50; ++point)
      lines += std::to_string(1000 + unit) + "_" + std::to_string(2000 + point) +
               (point < 49  ? ", "
                : unit < 11 ? ". "
                            : "\n");
  ASSERT_GT(lines.size(), limit);
  const fs::path maps = home_ + "/maps";
  fs::create_directory(maps);
  const std::string old = (maps / "old.ad").string(), fresh = (maps / "fresh.ad").string();
  WriteFile(old, kOldMap);
  WriteFile(home_ + "/map.ad", lines + "quarn.towns: Alder\n");

  LaunchOptions options;
  options.env = {{"XENVIRONMENT", home_ + "/map.ad"}};
  options.in_child = [] {
    const rlimit size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
  };
  ASSERT_NO_FATAL_FAILURE(Launch(options));
  const std::vector<Window> towns = WaitForTowns(1);
  ASSERT_EQ(towns.size(), 1u);
  SyncWith(towns[0], "Alder");

  ASSERT_NO_FATAL_FAILURE(SaveAs(old, "Can't write file: " + old + " "));
  EXPECT_EQ(FileText(old), kOldMap);
  ASSERT_NO_FATAL_FAILURE(SaveAs(fresh, "Can't write file: " + fresh + " "));
  EXPECT_EQ(Names(maps), std::vector<std::string>{"old.ad"});
  ASSERT_NO_FATAL_FAILURE(Quit());
}

// Run as nobody when the test runs as root, so that the read-only directory counts.
TEST_F(SafeSave, FilesKeepWhatTheyWere) {
  const fs::path maps = home_ + "/maps", locked = home_ + "/locked";
  fs::create_directory(maps);
  fs::create_directory(locked);
  const std::string linked = (maps / "linked.ad").string(), link = home_ + "/link.ad";
  const std::string narrow = (maps / "narrow.ad").string();
  const std::string one = (maps / "one.ad").string(), two = (maps / "two.ad").string();
  const std::string in_locked = (locked / "map.ad").string();
  WriteFile(linked, kOldMap);
  fs::create_symlink("maps/linked.ad", link);
  WriteFile(narrow, kOldMap);
  WriteFile(one, kOldMap);
  fs::create_hard_link(one, two);
  WriteFile(in_locked, kOldMap);

  const LaunchOptions options = AsNobody({});
  chmod(linked.c_str(), 0640);
  chmod(narrow.c_str(), 0640);
  chmod(in_locked.c_str(), 0666);
  chmod(locked.c_str(), 0555);
  const ino_t one_inode = Stat(one).st_ino, locked_inode = Stat(in_locked).st_ino;
  const uid_t owner = Stat(narrow).st_uid;

  ASSERT_NO_FATAL_FAILURE(LaunchWithMap(options));
  ASSERT_NO_FATAL_FAILURE(CompleteTheMap());

  // Through the link, which stays one.
  ASSERT_NO_FATAL_FAILURE(SaveAs(link));
  EXPECT_EQ(fs::read_symlink(link), "maps/linked.ad");
  EXPECT_EQ(FileText(linked), kWholeMap);
  EXPECT_EQ(Stat(linked).st_mode & 07777, 0640u);

  ASSERT_NO_FATAL_FAILURE(SaveAs(narrow));
  EXPECT_EQ(FileText(narrow), kWholeMap);
  EXPECT_EQ(Stat(narrow).st_mode & 07777, 0640u);
  EXPECT_EQ(Stat(narrow).st_uid, owner);

  // Both names of the hard-linked file see the new map.
  ASSERT_NO_FATAL_FAILURE(SaveAs(one));
  EXPECT_EQ(FileText(two), kWholeMap);
  EXPECT_EQ(Stat(two).st_ino, one_inode);

  // No new file can be made beside it, but the file itself takes the map.
  ASSERT_NO_FATAL_FAILURE(SaveAs(in_locked));
  EXPECT_EQ(FileText(in_locked), kWholeMap);
  EXPECT_EQ(Stat(in_locked).st_ino, locked_inode);
  EXPECT_EQ(Names(locked), std::vector<std::string>{"map.ad"});

  EXPECT_EQ(Names(maps), (std::vector<std::string>{"linked.ad", "narrow.ad", "one.ad", "two.ad"}));
  chmod(locked.c_str(), 0755);
  ASSERT_NO_FATAL_FAILURE(Quit());
}

// The reader of standard output has gone: every message meets a broken pipe. Towns still
// answer, a failed save still says so (to nobody), a save still writes the whole map, and Quit
// still ends with status 0.
TEST_F(SafeSave, OutputThatNobodyReads) {
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap());
  quarn_->CloseOutput();
  ClickCentre(display_, alder_);
  ClickCentre(display_, alder_);
  ASSERT_NO_FATAL_FAILURE(CompleteTheMap());
  const std::string missing = home_ + "/no-such-dir/map.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(missing, "Can't open file: " + missing + " "));
  ClickCentre(display_, alder_);
  const std::string path = home_ + "/saved.ad";
  ASSERT_NO_FATAL_FAILURE(SaveAs(path));
  EXPECT_TRUE(WaitUntil([&] { return FileText(path) == kWholeMap; }, timeout_))
      << "saved: " << FileText(path);
  ClickCentre(display_, alder_);
  ASSERT_NO_FATAL_FAILURE(Quit());
}

} // namespace
} // namespace e2e
