// End to end: saves replace a file whole or not at all and keep what the file was (a link, its
// mode, its other names); output that nobody reads costs quarn nothing.
#include <gtest/gtest.h>

#include "sample_map.h"
#include "session.h"

#include <X11/Xutil.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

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

// A lines value of some 6 KB: 12 polylines of 50 points.
std::string LongLines() {
  std::string lines = "quarn.lines: ";
  for (int unit = 0; unit < 12; ++unit)
    for (int point = 0; point < 50; ++point)
      lines += std::to_string(1000 + unit) + "_" + std::to_string(2000 + point) +
               (point < 49  ? ", "
                : unit < 11 ? ". "
                            : "\n");
  return lines;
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
  const std::string lines = LongLines();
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

// A reader that stops reading holds the save no longer than its deadline: the save fails, says
// so, and quarn goes on with the map.
TEST_F(SafeSave, PipeThatStopsReadingFailsInTime) {
  const std::string lines = LongLines();
  WriteFile(home_ + "/map.ad", lines + "quarn.towns: Alder\n");
  const std::string fifo = home_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
  ASSERT_GT(lines.size(), 4096u);
  ASSERT_NO_FATAL_FAILURE(Launch(WithEnvironment({{"XENVIRONMENT", home_ + "/map.ad"}})));
  const std::vector<Window> towns = WaitForTowns(1);
  ASSERT_EQ(towns.size(), 1u);
  SyncWith(towns[0], "Alder");

  const auto start = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(SaveAs(fifo, "Can't write file: " + fifo + " "));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(2));
  EXPECT_LT(waited, std::chrono::seconds(4));
  close(reader);
  ASSERT_NO_FATAL_FAILURE(SaveAs(home_ + "/saved.ad"));
  EXPECT_EQ(FileText(home_ + "/saved.ad"), lines + "quarn.towns: Alder\nquarn*Alder.x: 0\n"
                                                   "quarn*Alder.y: 0\n");
  ASSERT_NO_FATAL_FAILURE(Quit());
}

// A bare name lands in the directory that the dialog shows, not in quarn's working directory;
// the dialog's title is its own name.
TEST_F(SafeSave, BareNameLandsInTheDialogsDirectory) {
  fs::create_directory(home_ + "/maps");
  LaunchOptions options;
  options.args = {"-xrm", "*Save graphics.directory: maps"};
  // As from no file of the user's: the dialog then starts in the directory of the resources,
  // not in that of the map's file.
  options.env = {{"QUARN_MAP_FILE", ""}};
  ASSERT_NO_FATAL_FAILURE(LaunchWithMap(options));
  ASSERT_NO_FATAL_FAILURE(SaveAs("here.quarn"));
  EXPECT_EQ(FileText(home_ + "/maps/here.quarn"), kResources);
  EXPECT_FALSE(fs::exists(home_ + "/here.quarn"));

  ASSERT_NO_FATAL_FAILURE(ChooseEntry(window_.file_cascade, 2, 0));
  Window dialog = 0;
  ASSERT_TRUE(WaitUntil(
      [&] { return (dialog = FindTopLevel(display_, "Save graphics_popup")) != 0; }, timeout_));
  char *title = nullptr;
  ASSERT_NE(XFetchName(display_, dialog, &title), 0);
  EXPECT_STREQ(title, "Save graphics");
  XFree(title);
  // Escape is Cancel.
  const Box box = Geometry(display_, dialog);
  MovePointer(display_, box.x + box.width / 2, box.y + box.height / 2);
  PressKey(display_, "Escape");
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(display_, dialog); }, timeout_));
  ASSERT_NO_FATAL_FAILURE(Quit());
}

#ifndef QUARN_SANITIZED // AddressSanitizer reserves its address space at the start
// A save that finds no memory for the map's text (some 3 MB here) says so and keeps the map:
// quarn goes on, the old file stays, and once memory is there again the map saves whole. The
// limit on the address space is set on the running quarn with the dialog up, a megabyte over
// what it holds; a fixed mmap threshold makes every large block new address space.
TEST_F(SafeSave, SaveWithoutMemoryKeepsTheMap) {
  std::string towns = "Alder", places = "quarn*Alder.x: 60\nquarn*Alder.y: 240\n";
  for (int i = 0; i < 100; ++i) {
    const std::string name = "T" + std::to_string(i) + std::string(10000, 'a');
    towns += ", " + name;
    places +=
        "quarn*" + name + ".x: 0\nquarn*" + name + ".y: " + std::to_string(400 + 5 * i) + "\n";
  }
  const std::string map = "quarn.lines: \nquarn.towns: " + towns + "\n" + places;
  WriteFile(home_ + "/map.ad", map);
  const std::string target = home_ + "/old.ad";
  WriteFile(target, kOldMap);
  ASSERT_NO_FATAL_FAILURE(
      Launch(WithEnvironment({{"XENVIRONMENT", home_ + "/map.ad"},
                              {"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=65536"}})));
  const std::vector<Window> shown = WaitForTowns(101);
  ASSERT_EQ(shown.size(), 101u);
  SyncWith(TownAt(shown, {60, 240}), "Alder");
  Sync();

  const SaveDialog dialog = StartSave(display_, window_, target, timeout_);
  ASSERT_NE(dialog.selection, 0u);
  const pid_t pid = quarn_->pid();
  const std::string status = FileText("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("\nVmSize:");
  ASSERT_NE(at, std::string::npos);
  const rlim_t held = std::stoull(status.substr(at + 9)) * 1024;
  const rlimit tight{held + (1 << 20), RLIM_INFINITY};
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, &tight, nullptr), 0);
  PressKey(display_, "Return");
  ASSERT_TRUE(quarn_->WaitForMoreOutput("Can't write file: " + target + " ", timeout_));
  ASSERT_NO_FATAL_FAILURE(DismissSaveError());
  const rlimit loose{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(prlimit(pid, RLIMIT_AS, &loose, nullptr), 0);
  EXPECT_EQ(FileText(target), kOldMap);
  for (const std::string &name : Names(home_))
    EXPECT_NE(name.rfind(".quarn-save-", 0), 0u) << name << " left behind";

  ASSERT_NO_FATAL_FAILURE(SaveAs(target));
  EXPECT_EQ(FileText(target), map);
  ASSERT_NO_FATAL_FAILURE(Quit());
}
#endif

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

  // Nobody's, of a group that nobody is not in, as cp -p or tar leave a file: no new file could
  // bear that group, but nobody may write the file itself.
  const std::string of_root = (maps / "of-root.ad").string();
  WriteFile(of_root, kOldMap);

  const LaunchOptions options = AsNobody({});
  if (geteuid() == 0) {
    ASSERT_EQ(chown(of_root.c_str(), kNobody.uid, 0), 0);
  }
  chmod(of_root.c_str(), 0664);
  const struct stat of_root_before = Stat(of_root);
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

  ASSERT_NO_FATAL_FAILURE(SaveAs(of_root));
  EXPECT_EQ(FileText(of_root), kWholeMap);
  const struct stat of_root_after = Stat(of_root);
  // Run by another user than root, the file is the saver's own and is replaced as any other.
  if (geteuid() == 0) {
    EXPECT_EQ(of_root_after.st_ino, of_root_before.st_ino);
  }
  EXPECT_EQ(of_root_after.st_uid, of_root_before.st_uid);
  EXPECT_EQ(of_root_after.st_gid, of_root_before.st_gid);
  EXPECT_EQ(of_root_after.st_mode & 07777, 0664u);

  EXPECT_EQ(Names(maps),
            (std::vector<std::string>{"linked.ad", "narrow.ad", "of-root.ad", "one.ad", "two.ad"}));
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
